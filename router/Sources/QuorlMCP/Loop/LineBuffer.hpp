#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// Splits the bytes of one pipe into lines. A line ends at a line feed; a carriage return right
// before it is dropped. A line that is not valid UTF-8 is kept as it is: a message is never lost
// for a byte in another encoding (MCPClient shows such bytes as U+FFFD).
//
// An unterminated remainder may grow to maxBytes (16 MiB). Past that it is discarded with one
// warning on standard error per runaway line, so a child that prints without line breaks cannot
// make the parent grow without bound; the rest of that line, up to its line feed, later arrives
// as a line of its own. Each pipe's reader thread owns its buffer, so there is no locking.
class LineBuffer {
 public:
  static constexpr std::size_t kMaxBytes = 16777216;

  // label: "<server name> stdout" or "<server name> stderr", used in the warning.
  explicit LineBuffer(std::string label, std::size_t maxBytes = kMaxBytes);

  // Takes bytes and returns the complete lines found, in order.
  std::vector<std::string> append(std::string_view bytes);

  // What is left (a final carriage return stays), or nothing when empty. Empties the buffer.
  std::optional<std::string> flush();

  // Called with the bytes held of a runaway line right before they are dropped, once per line:
  // all that will ever be known of it (the start of a message tells which request it answered).
  using RunawayInspector = std::function<void(std::string_view held)>;
  void inspectRunaways(RunawayInspector inspector) { inspector_ = std::move(inspector); }

 private:
  std::string buffer_;
  // Bytes of buffer_ already searched for a line feed.
  std::size_t scanned_ = 0;
  const std::size_t maxBytes_;
  const std::string label_;
  bool overflowed_ = false;
  RunawayInspector inspector_;
};

}  // namespace varno
