/*
 * Encodes each response or notification into a line of text, then passes it to one shared writer
 * that checks it and writes it to the descriptor under the mutex.
 */
#include "QuorlMCPRouterExecutable/RouterOutput.hpp"

#include "QuorlMCPStore/FdIO.hpp"
#include "QuorlMCPStore/UnicodeText.hpp"

namespace varno {

void RouterOutput::sendResponse(const JSONRPCID& id, std::optional<AnyCodable> result,
                                std::optional<JSONRPCError> error) {
  std::string line;
  try {
    line = encodeLine(JSONRPCResponse(id, std::move(result), std::move(error)));
  } catch (const std::exception&) {
    // Nothing has been written yet, so no partial line goes out; the caller is not told.
    return;
  }
  writeLine(line);
}

void RouterOutput::sendNotification(const std::string& method, std::optional<AnyCodable> params) {
  std::string line;
  try {
    line = encodeLine(JSONRPCNotification(method, std::move(params)));
  } catch (const std::exception&) {
    return;
  }
  writeLine(line);
}

void RouterOutput::writeLine(const std::string& line) {
  if (!isValidUtf8(line)) return;
  // Held until writeAll returns, so a write that blocks makes other senders wait here.
  std::lock_guard lock(mutex_);
  (void)writeAll(fd_, line);
}

AnyCodable textResult(std::string_view text) {
  AnyCodable block = {{"type", "text"}, {"text", std::string(text)}};
  // The explicit array keeps "content" a list even with its single block.
  return {{"content", AnyCodable::array({std::move(block)})}};
}

}  // namespace varno
