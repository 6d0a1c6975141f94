#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Managers/Wiring/WiringFormat.hpp"

// Reading and writing a client's configuration file for the wiring and the removal of routing.
// Where a failure must stop the work, the reader throws; where it only means "nothing to do", it
// gives nullopt.
namespace varno::ClientFileText {

// The whole file as UTF-8 text; throws FileError when it cannot be read or is not UTF-8.
std::string readUtf8(const std::filesystem::path& file);

// The file's bytes, or nullopt when it cannot be read.
std::optional<std::string> readQuietly(const std::filesystem::path& file);

// The file as UTF-8 text, or nullopt when it cannot be read or is not UTF-8.
std::optional<std::string> readUtf8Quietly(const std::filesystem::path& file);

// The file as a client of this format reads it: a JSON file's bytes (the JSON parser judges
// them), a TOML file only as UTF-8 text; nullopt when it cannot be read, missing included.
std::optional<std::string> readQuietly(const std::filesystem::path& file,
                                       const WiringFormat& format);

// Every write of a client's configuration file goes through here. The bytes replace the file
// atomically (through a link, as writeFileAtomically does). A file created here is private to
// the user (0600), as the clients make their own: it lists servers, and those carry secrets
// sooner or later. An existing file keeps its permission bits, unless `holdsSecret`: a file
// about to receive a secret's value is made private first, so the value is never readable by
// others, not even for a moment. Throws FileError or the file system's error.
void write(const std::filesystem::path& file, std::string_view bytes, bool holdsSecret = false);

}  // namespace varno::ClientFileText
