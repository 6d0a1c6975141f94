#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varno::testing {

// The bytes of a file; empty when it cannot be read.
std::string readText(const std::filesystem::path& file);

// Writes `text` as the whole file, creating its folder first.
void writeText(const std::filesystem::path& file, std::string_view text);

// The lines of a file that are not empty.
std::vector<std::string> readLines(const std::filesystem::path& file);

// How often `part` occurs in `text`, overlapping occurrences included.
std::size_t countOccurrences(const std::string& text, const std::string& part);

}  // namespace varno::testing
