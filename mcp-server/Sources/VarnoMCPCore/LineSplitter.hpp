#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varno {

// Cuts the bytes of standard input into lines: a line feed ends a line, a carriage return is
// dropped wherever it stands, every other byte is kept. Bytes after the last line feed wait for
// more input (and are discarded at end of input).
class LineSplitter {
 public:
  // Appends `bytes` and returns the lines completed by them, without their line feeds.
  std::vector<std::string> feed(std::string_view bytes);

  // Bytes of the line not yet ended.
  const std::string& pending() const { return buffer_; }

 private:
  std::string buffer_;
};

}  // namespace varno
