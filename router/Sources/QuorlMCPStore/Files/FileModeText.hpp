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

}  // namespace varno::fileMode
