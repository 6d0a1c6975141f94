/*
 * Cuts a byte stream into lines, dropping every carriage return and keeping an unfinished line in
 * buffer_ for later bytes.
 */
#include "QuorlMCP/StdioLineSplitter.hpp"

namespace varno {

std::vector<std::string> StdioLineSplitter::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  for (char byte : bytes) {
    if (byte == '\r') continue;
    if (byte == '\n') {
      lines.push_back(std::move(buffer_));
      buffer_.clear();
      continue;
    }
    buffer_ += byte;
  }
  return lines;
}

}  // namespace varno
