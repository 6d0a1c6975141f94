#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"

namespace varno {

// What Varno keeps for itself in the store and its folders (caches, logs, records, marks, the
// discovery file, locks) is Varno's whatever stands in its place: a link there may lead to any
// file of the user's, a FIFO would block the writer, a device would take its bytes. So such a
// file is only ever opened as a regular file at its own path, never through a link; a link, FIFO,
// device or socket standing there is replaced by a rename (the entry goes, what a link led to is
// left as it was). A folder standing there is never replaced, since it may hold anything: the
// open fails and says so. Whole writes of these files go through writeFileAtomically, whose
// default (AtLink::replace) keeps the same rule.

// Opens `file` for reading and appending (O_APPEND), creating it with `newFileMode` (less the
// umask) when it is missing, together with its folder. Throws FileError naming the file.
UniqueFd openOwnFile(const std::filesystem::path& file, mode_t newFileMode = 0600);

// The whole content of `file`; nullopt when it is missing or when anything but a regular file
// stands there (a link is never followed: what it leads to is not Varno's record). Throws
// FileError when the file cannot be read or holds more than `limit` bytes.
std::optional<std::string> readOwnFileIfExists(const std::filesystem::path& file,
                                               long long limit = kMaxReadableFileSize);

}  // namespace varno
