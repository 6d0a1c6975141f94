/*
 * Builds tool results and sends responses, encoding and checking each line before taking the lock,
 * so threads wait for each other only during the write.
 */
#include "VarnoMCPCore/ResponseWriter.hpp"

#include "QuorlMCPStore/FdIO.hpp"
#include "QuorlMCPStore/JsonWriter.hpp"
#include "QuorlMCPStore/UnicodeText.hpp"

namespace varno {

void ResponseWriter::sendResponse(const JSONRPCID& id, std::optional<AnyCodable> result,
                                  std::optional<JSONRPCError> error) {
  std::string line;
  try {
    line = encodeLine(JSONRPCResponse(id, std::move(result), std::move(error)));
  } catch (const std::exception&) {
    return;
  }
  // JSON text must be UTF-8, so other bytes are dropped like a failed encoding.
  if (!isValidUtf8(line)) return;
  std::lock_guard lock(mutex_);
  (void)writeAll(fd_, line);
}

AnyCodable textResult(std::string_view text) {
  AnyCodable block = {{"type", "text"}, {"text", std::string(text)}};
  return {{"content", AnyCodable::array({std::move(block)})}, {"isError", false}};
}

}  // namespace varno
