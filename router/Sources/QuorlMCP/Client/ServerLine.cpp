#include "QuorlMCP/Client/ServerLine.hpp"

#include <limits>

#include "QuorlMCP/Messages/MessagePrefix.hpp"
#include "QuorlMCP/Vault/SecretRedaction.hpp"
#include "QuorlMCPStore/Json/JsonBareTokens.hpp"
#include "QuorlMCPStore/Json/JsonLoneSurrogates.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

// The message of `text`, with the mends a lenient writer needs; throws the first decode error.
JSONRPCMessage decodedMended(std::string_view text) {
  try {
    return JSONRPCMessage::decodeLine(text);
  } catch (const JSONRPCDecodeError&) {
    std::optional<std::string> mended = withNonFiniteNumbersAsNull(text);
    std::string_view current = mended ? std::string_view(*mended) : text;
    const std::optional<std::string> surrogates = withLoneSurrogatesReplaced(current);
    if (surrogates) current = *surrogates;
    if (!mended && !surrogates) throw;
    return JSONRPCMessage::decodeLine(current);
  }
}

// The most of a parser's words a fault quotes: they may quote the line itself.
constexpr std::size_t kReasonBytes = 120;

// The value of `text` parsed with the same mends, or nullopt when it is no JSON even so.
std::optional<AnyCodable> parsedMended(std::string_view text, std::string& error) {
  std::optional<std::string> mended = withNonFiniteNumbersAsNull(text);
  std::string_view current = mended ? std::string_view(*mended) : text;
  const std::optional<std::string> surrogates = withLoneSurrogatesReplaced(current);
  if (surrogates) current = *surrogates;
  try {
    return parseJson(current);
  } catch (const std::exception& failure) {
    error = failure.what();
    return std::nullopt;
  }
}

// The error object as far as it can be read, and what was wrong with it.
JSONRPCError lenientError(const AnyCodable& error, std::optional<std::string>& fault) {
  if (error.is_string()) {
    fault = "its error is a plain text, not an object";
    return JSONRPCError(ServerLine::kStandInCode, error.get<std::string>());
  }
  if (!error.is_object()) {
    fault = "its error is not an object";
    return JSONRPCError(ServerLine::kStandInCode, "");
  }
  std::vector<std::string> faults;
  std::int64_t code = ServerLine::kStandInCode;
  const auto codeIt = error.find("code");
  if (codeIt == error.end()) {
    faults.push_back("its error has no code");
  } else if (codeIt->is_number_integer() && !codeIt->is_number_unsigned()) {
    code = codeIt->get<std::int64_t>();
  } else if (codeIt->is_number_unsigned() &&
             codeIt->get<std::uint64_t>() <=
                 static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    code = static_cast<std::int64_t>(codeIt->get<std::uint64_t>());
  } else if (!(codeIt->is_string() && codeIt->get_ref<const std::string&>() == kRedactedMarker)) {
    // A code hidden because it held a filled value is no fault of the server's: it stands
    // under the stand-in code, unnamed.
    faults.push_back("its error's code is not a whole number a reply can carry");
  }
  std::string message;
  const auto messageIt = error.find("message");
  if (messageIt == error.end()) {
    faults.push_back("its error has no message");
  } else if (!messageIt->is_string()) {
    faults.push_back("its error's message is not text");
  } else {
    message = messageIt->get<std::string>();
  }
  std::optional<AnyCodable> data;
  if (const auto dataIt = error.find("data"); dataIt != error.end() && !dataIt->is_null()) {
    data = *dataIt;
  }
  for (std::size_t index = 0; index < faults.size(); ++index) {
    fault = (index == 0 ? "" : *fault + " and ") + faults[index];
  }
  return JSONRPCError(code, std::move(message), std::move(data));
}

// Whether a line that is no message was meant as one.
bool looksLikeReplyText(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || text[start] != '{') return false;
  for (const std::string_view name : {"\"jsonrpc\"", "\"result\"", "\"error\""}) {
    if (text.find(name) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

ServerLine ServerLine::read(std::string_view text) {
  ServerLine line;
  line.looksLikeReply = looksLikeReplyText(text);
  std::string decodeError;
  try {
    line.message = decodedMended(text);
    return line;
  } catch (const std::exception& failure) {
    decodeError = failure.what();
  }
  std::string parseError;
  const std::optional<AnyCodable> json = parsedMended(text, parseError);
  if (!json) {
    const MessagePrefix prefix = MessagePrefix::read(text);
    line.id = prefix.id;
    line.namesMethod = prefix.namesMethod;
    line.fault = "it is not JSON (" + shownOnOneLine(parseError, kReasonBytes) + ")";
    return line;
  }
  if (json->is_object()) {
    line.namesMethod = json->contains("method");
    if (const auto id = json->find("id"); id != json->end()) line.id = JSONRPCID::fromJson(*id);
    const auto version = json->find("jsonrpc");
    const bool isVersion2 = version != json->end() && version->is_string() &&
                            version->get_ref<const std::string&>() == "2.0";
    const auto error = json->find("error");
    if (isVersion2 && !line.namesMethod && line.id && error != json->end() && !error->is_null()) {
      // A reply whose only fault is its error: answered with what can be read of the error.
      JSONRPCResponse response;
      response.id = *line.id;
      if (const auto result = json->find("result"); result != json->end() && !result->is_null()) {
        response.result = *result;
      }
      std::optional<std::string> fault;
      response.error = lenientError(*error, fault);
      line.message = JSONRPCMessage{std::move(response)};
      line.errorFault = std::move(fault);
      return line;
    }
  }
  line.fault = "it is not a JSON-RPC message (" + shownOnOneLine(decodeError, kReasonBytes) + ")";
  return line;
}

}  // namespace varno
