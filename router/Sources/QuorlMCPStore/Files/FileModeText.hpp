#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varno::fileMode {

// A file's permission bits as records carry them: octal text, as a file listing shows them
// ("0755"). Only the bits 0777 travel: a record never sets a set-user-ID bit on arrival.
std::string text(unsigned mode);
// "0755" or "755" as permission bits; nullopt for anything else (more than 0777 included).
std::optional<unsigned> parse(std::string_view text);

// The permission bits of a recorded `mode` as a new file gets them: less what the process's
// umask takes away, so no record makes a file world-writable. For a file that already stands,
// whose bits are set after it is written (a new file's are set by the kernel as it is made).
unsigned withinUmask(unsigned mode);

}  // namespace varno::fileMode
