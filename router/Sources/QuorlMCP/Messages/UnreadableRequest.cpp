/*
 * Checks a line for UTF-8, then JSON, then message shape; the first check that fails decides the
 * error code, and passing them all gives nullopt.
 */
#include "QuorlMCP/Messages/UnreadableRequest.hpp"

#include <string>

#include "QuorlMCP/Messages/JSONRPCErrorCodes.hpp"
#include "QuorlMCP/Messages/MessagePrefix.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

std::optional<UnreadableRequest> UnreadableRequest::of(std::string_view line) {
  const auto answer = [&](std::int64_t code, const char* message, std::string detail) {
    // The id comes from a scan of the raw bytes, so a line cut off after {"id":7, is still
    // answered under 7.
    return UnreadableRequest{MessagePrefix::read(line).id.value_or(JSONRPCID()),
                             JSONRPCError(code, message, AnyCodable(std::move(detail)))};
  };
  if (!isValidUtf8(line)) return answer(kParseErrorCode, "Parse error", "not UTF-8 text");
  AnyCodable json;
  try {
    json = parseJson(line);
  } catch (const std::exception& error) {
    return answer(kParseErrorCode, "Parse error", error.what());
  }
  // The parsed message is thrown away; only whether fromJson throws matters.
  try {
    (void)JSONRPCMessage::fromJson(std::move(json));
    return std::nullopt;
  } catch (const std::exception& error) {
    return answer(kInvalidRequestCode, "Invalid Request", error.what());
  }
}

}  // namespace varno
