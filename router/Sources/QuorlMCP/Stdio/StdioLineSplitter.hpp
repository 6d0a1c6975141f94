#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varno {

// Cuts an MCP program's standard input into lines, deciding byte by byte: a line feed ends a
// line, a carriage return is dropped wherever it stands, every other byte is kept, with no limit
// on a line's length. Bytes after the last line feed wait for more input (and are dropped at its
// end).
class StdioLineSplitter {
 public:
  // Appends `bytes`; returns the lines they complete, without line feeds.
  std::vector<std::string> feed(std::string_view bytes);

  // Bytes of the line not yet ended.
  const std::string& pending() const { return buffer_; }

 private:
  std::string buffer_;
};

}  // namespace varno
