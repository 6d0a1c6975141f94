/*
 * Reads and writes whole files and counts substrings. Files are opened in binary mode, so no line
 * ending is translated, and a line that holds only a carriage return is not empty to readLines.
 */
#include "VarnoTestSupport/TestText.hpp"

#include <fstream>
#include <sstream>

namespace varno::testing {

std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeText(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::vector<std::string> readLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::size_t countOccurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search resumes one character after each hit, so "aa" is found twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace varno::testing
