#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Managers/Wiring/WiringFormat.hpp"

// Reading a client's configuration file for the wiring. Where a failure must stop the work,
// the reader throws; where it only means "nothing to do", it gives nullopt.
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

}  // namespace varno::ClientFileText
