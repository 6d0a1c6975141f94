#include "QuorlMCP/Loop/LineBuffer.hpp"

#include <unistd.h>

#include "QuorlMCPStore/Files/FdIO.hpp"

namespace varno {

LineBuffer::LineBuffer(std::string label, std::size_t maxBytes)
    : maxBytes_(maxBytes), label_(std::move(label)) {}

std::vector<std::string> LineBuffer::append(std::string_view bytes) {
  std::vector<std::string> lines;
  buffer_.append(bytes);

  // Only the new bytes are searched, and the consumed prefix is erased once at the end, so a long
  // line arriving in many small pieces costs linear time.
  std::size_t start = 0;
  for (std::size_t end = buffer_.find('\n', scanned_); end != std::string::npos;
       end = buffer_.find('\n', start)) {
    std::string_view line(buffer_.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Bytes that are not UTF-8 stay: the reader of the messages shows them as U+FFFD, and a
    // log line escapes them, so neither a line nor the request it answers is lost for them.
    lines.emplace_back(line);
    start = end + 1;
  }
  buffer_.erase(0, start);
  scanned_ = buffer_.size();
  // A line feed ended any runaway line: what follows is a line of its own, and may run away too.
  if (start > 0) overflowed_ = false;

  if (buffer_.size() > maxBytes_) {
    if (!overflowed_) {
      // Straight to standard error: this warning is about the log's own input.
      const std::string warning = "[" + label_ + "] dropping >" + std::to_string(maxBytes_) +
                                  "B unterminated line (runaway output)\n";
      (void)writeAll(STDERR_FILENO, warning);
      overflowed_ = true;
      if (inspector_) inspector_(buffer_);
    }
    buffer_.clear();
    buffer_.shrink_to_fit();
    scanned_ = 0;
  } else if (buffer_.empty()) {
    overflowed_ = false;
  }
  return lines;
}

std::optional<std::string> LineBuffer::flush() {
  if (buffer_.empty()) return std::nullopt;
  std::string rest = std::move(buffer_);
  buffer_.clear();
  scanned_ = 0;
  return rest;
}

}  // namespace varno
