#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varno {

// The SHA-256 digest of `bytes` as 64 lower-case hex digits.
std::string sha256Hex(std::string_view bytes);

// The SHA-256 digest of everything readable from `fd` (read from where it stands to its end),
// as 64 lower-case hex digits; nullopt when a read fails.
std::optional<std::string> sha256HexOfDescriptor(int fd);

// The SHA-256 digest of a file's bytes; nullopt when it cannot be opened or read.
std::optional<std::string> sha256HexOfFile(const std::filesystem::path& file);

}  // namespace varno
