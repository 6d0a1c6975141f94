#include "QuorlMCP/Stdio/StdioResponseWriter.hpp"

#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

void StdioResponseWriter::sendResponse(const JSONRPCID& id, std::optional<AnyCodable> result,
                                       std::optional<JSONRPCError> error) {
  std::string line;
  try {
    line = encodeLine(JSONRPCResponse(id, std::move(result), std::move(error)));
  } catch (const std::exception&) {
    return;
  }
  writeLine(line);
}

void StdioResponseWriter::sendNotification(const std::string& method,
                                           std::optional<AnyCodable> params) {
  std::string line;
  try {
    line = encodeLine(JSONRPCNotification(method, std::move(params)));
  } catch (const std::exception&) {
    return;
  }
  writeLine(line);
}

void StdioResponseWriter::writeLine(const std::string& line) {
  if (!isValidUtf8(line)) return;
  std::lock_guard lock(mutex_);
  if (closed_) return;
  (void)writeAll(fd_, line);
}

void StdioResponseWriter::closeAfterCurrentLine() {
  std::lock_guard lock(mutex_);  // waits for the line in progress
  closed_ = true;
}

}  // namespace varno
