#include "QuorlMCP/Stdio/StdioLineSplitter.hpp"

namespace varno {

std::vector<std::string> StdioLineSplitter::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  // Runs of bytes other than CR and LF are appended whole.
  for (std::size_t stop = bytes.find_first_of("\r\n"); stop != std::string_view::npos;
       stop = bytes.find_first_of("\r\n")) {
    buffer_.append(bytes.substr(0, stop));
    if (bytes[stop] == '\n') {
      lines.push_back(std::move(buffer_));
      buffer_.clear();
    }
    bytes.remove_prefix(stop + 1);
  }
  buffer_.append(bytes);
  return lines;
}

}  // namespace varno
