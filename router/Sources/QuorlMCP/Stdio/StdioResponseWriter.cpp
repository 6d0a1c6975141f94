#include "QuorlMCP/Stdio/StdioResponseWriter.hpp"

#include "QuorlMCP/Messages/JSONRPCErrorCodes.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"

namespace varno {

void StdioResponseWriter::sendResponse(const JSONRPCID& id, std::optional<AnyCodable> result,
                                       std::optional<JSONRPCError> error) {
  std::string line;
  try {
    line = encodeLine(JSONRPCResponse(id, std::move(result), std::move(error)));
  } catch (const std::exception& failure) {
    // A caller waits for an answer to its id: one it cannot be sent is still answered, with why,
    // rather than never.
    mcpLog(std::string("[MCP] An answer could not be encoded (") + failure.what() +
           "); its request gets an error instead");
    try {
      line = encodeLine(
          JSONRPCResponse(id, std::nullopt,
                          JSONRPCError(kInternalErrorCode, answerNotEncodedText(failure.what()))));
    } catch (const std::exception&) {
      return;  // only an id the writer cannot write fails here, and none is read so
    }
  }
  writeLine(line);
}

void StdioResponseWriter::sendNotification(const std::string& method,
                                           std::optional<AnyCodable> params) {
  std::string line;
  try {
    line = encodeLine(JSONRPCNotification(method, std::move(params)));
  } catch (const std::exception& failure) {
    mcpLog("[MCP] A " + method + " notification could not be encoded (" + failure.what() +
           ") and was not sent");
    return;
  }
  writeLine(line);
}

std::string StdioResponseWriter::answerNotEncodedText(std::string_view reason) {
  return "The answer could not be sent: it could not be encoded as JSON (" + std::string(reason) +
         ")";
}

void StdioResponseWriter::writeLine(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  (void)writeAll(fd_, line);
}

void StdioResponseWriter::closeAfterCurrentLine() {
  std::lock_guard lock(mutex_);  // waits for the line in progress
  closed_ = true;
}

}  // namespace varno
