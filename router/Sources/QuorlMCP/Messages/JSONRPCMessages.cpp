/*
 * Turns JSON-RPC messages into JSON and back. Incoming text passes from decodeLine() to
 * JSONRPCMessage::fromJson(), which checks the version and picks a kind by the members present;
 * that kind's own fromJson() then checks its members and moves the payload out. Outgoing messages
 * go through toJson() and then encodeLine(). A malformed message raises JSONRPCDecodeError, while
 * requestIdOf() and responseIdOf() answer a failed decode with nullopt.
 */
#include "QuorlMCP/Messages/JSONRPCMessages.hpp"

#include <cstdint>
#include <limits>

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/RecordCoding.hpp"

namespace varno {
namespace {

// A null pointer means the key is absent; a member holding JSON null still yields a pointer. The
// pointer leads into `object`, so use it before that object is changed or moved.
const AnyCodable* member(const AnyCodable& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Optional members, moved out of a message that is taken apart: JSON null counts as absent.
// The values come from parseJson, so their numbers are already normalised. Moving rather than
// copying matters for a call's arguments and a tool's result, which can be large.
std::optional<AnyCodable> takeOptionalMember(AnyCodable& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  // The key stays behind with a moved-from value, so take each member only once.
  return std::move(*it);
}

std::string requiredString(const AnyCodable& object, const char* key) {
  const AnyCodable* value = member(object, key);
  if (value == nullptr) throw JSONRPCDecodeError(std::string("Missing member \"") + key + "\"");
  if (!value->is_string()) {
    throw JSONRPCDecodeError(std::string("Member \"") + key + "\" is not a string");
  }
  return value->get<std::string>();
}

// A null "params" counts as absent. An array is rejected, although JSON-RPC itself allows
// positional parameters.
std::optional<AnyCodable> takeParams(AnyCodable& object) {
  auto params = takeOptionalMember(object, "params");
  if (params && !params->is_object()) {
    throw JSONRPCDecodeError("Member \"params\" is not an object");
  }
  return params;
}

void requireObject(const AnyCodable& json) {
  if (!json.is_object()) throw JSONRPCDecodeError("A JSON-RPC message must be a JSON object");
}

}  // namespace

// Leaves `method` and `params` moved-from, so the request is not to be used afterwards.
AnyCodable JSONRPCRequest::toJson() && {
  AnyCodable out = AnyCodable::object();
  out["jsonrpc"] = jsonrpc;
  out["id"] = id.toJson();
  out["method"] = std::move(method);
  if (params) out["params"] = std::move(*params);
  return out;
}

// The temporary copy selects the moving overload, so both overloads write the same members and
// this object stays intact.
AnyCodable JSONRPCRequest::toJson() const& { return JSONRPCRequest(*this).toJson(); }

JSONRPCRequest JSONRPCRequest::fromJson(AnyCodable object) {
  requireObject(object);
  const AnyCodable* id = member(object, "id");
  // Only a missing id is an error: "id": null passes and becomes the null identifier.
  if (id == nullptr) throw JSONRPCDecodeError("Missing member \"id\"");
  JSONRPCID requestId = JSONRPCID::fromJson(*id);
  std::string method = requiredString(object, "method");
  return JSONRPCRequest(std::move(requestId), std::move(method), takeParams(object));
}

AnyCodable JSONRPCNotification::toJson() && {
  AnyCodable out = AnyCodable::object();
  out["jsonrpc"] = jsonrpc;
  out["method"] = std::move(method);
  if (params) out["params"] = std::move(*params);
  return out;
}

AnyCodable JSONRPCNotification::toJson() const& { return JSONRPCNotification(*this).toJson(); }

JSONRPCNotification JSONRPCNotification::fromJson(AnyCodable object) {
  requireObject(object);
  std::string method = requiredString(object, "method");
  return JSONRPCNotification(std::move(method), takeParams(object));
}

JSONRPCError::JSONRPCError(std::int64_t code, std::string message, std::optional<AnyCodable> data)
    : code(code), message(std::move(message)), data(std::move(data)) {
  // what() returns a pointer into this stored text, which therefore has to live as long as the
  // exception. It is built once, from the code and message given here.
  description_ = description();
}

std::string JSONRPCError::description() const {
  return "JSON-RPC Error [" + std::to_string(code) + "]: " + message;
}

AnyCodable JSONRPCError::toJson() const {
  AnyCodable out = AnyCodable::object();
  out["code"] = code;
  out["message"] = message;
  if (data) out["data"] = *data;
  return out;
}

JSONRPCError JSONRPCError::fromJson(AnyCodable object) {
  requireObject(object);
  const AnyCodable* code = member(object, "code");
  if (code == nullptr) throw JSONRPCDecodeError("Missing member \"code\"");
  AnyCodable normalized = *code;
  normalizeNumbers(normalized);
  // An unsigned number past the signed range would wrap into another code.
  if (!normalized.is_number_integer() ||
      (normalized.is_number_unsigned() &&
       normalized.get<std::uint64_t>() >
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
    // The number 9223372036854775808, one above the signed maximum, ends here too instead of
    // turning negative.
    throw JSONRPCDecodeError("Member \"code\" is not an integer");
  }
  std::string message = requiredString(object, "message");
  return JSONRPCError(normalized.get<std::int64_t>(), std::move(message),
                      takeOptionalMember(object, "data"));
}

AnyCodable JSONRPCResponse::toJson() && {
  AnyCodable out = AnyCodable::object();
  out["jsonrpc"] = jsonrpc;
  out["id"] = id.toJson();
  // Result and error are written independently: nothing here enforces that exactly one of them is
  // set.
  if (result) out["result"] = std::move(*result);
  if (error) out["error"] = error->toJson();
  return out;
}

AnyCodable JSONRPCResponse::toJson() const& { return JSONRPCResponse(*this).toJson(); }

JSONRPCResponse JSONRPCResponse::fromJson(AnyCodable object) {
  requireObject(object);
  const AnyCodable* id = member(object, "id");
  if (id == nullptr) throw JSONRPCDecodeError("Missing member \"id\"");
  JSONRPCResponse response;
  response.id = JSONRPCID::fromJson(*id);
  // A null result reads as absent, so {"id":1,"result":null} gives a response with neither result
  // nor error.
  response.result = takeOptionalMember(object, "result");
  if (auto error = takeOptionalMember(object, "error")) {
    response.error = JSONRPCError::fromJson(std::move(*error));
  }
  return response;
}

JSONRPCMessage JSONRPCMessage::fromJson(AnyCodable json) {
  requireObject(json);
  const AnyCodable* version = member(json, "jsonrpc");
  if (version == nullptr) throw JSONRPCDecodeError("Missing member \"jsonrpc\"");
  if (!version->is_string()) throw JSONRPCDecodeError("Member \"jsonrpc\" is not a string");
  if (version->get_ref<const std::string&>() != "2.0") {
    throw JSONRPCDecodeError("Invalid JSON-RPC version");
  }
  // Presence decides, not value: {"id":null,"method":"x"} is a request with a null id, not a
  // notification. With neither "id" nor "method" the message is tried as a notification and fails
  // on the missing method.
  if (json.contains("id")) {
    if (json.contains("method")) return {JSONRPCRequest::fromJson(std::move(json))};
    return {JSONRPCResponse::fromJson(std::move(json))};
  }
  return {JSONRPCNotification::fromJson(std::move(json))};
}

JSONRPCMessage JSONRPCMessage::decodeLine(std::string_view line) {
  // The line feed has to go first: on text ending in "\r\n" the carriage return is last only after
  // that.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  AnyCodable json;
  try {
    json = parseJson(line);
  } catch (const JsonParseError& error) {
    // Rethrown as the decode error, so callers handle bad JSON and a bad message shape alike.
    throw JSONRPCDecodeError(error.what());
  }
  return fromJson(std::move(json));
}

namespace {

// The id of `text` when it decodes as a message of kind `Message`.
template <typename Message>
std::optional<JSONRPCID> decodedIdOf(std::string_view text) {
  try {
    const JSONRPCMessage decoded = JSONRPCMessage::decodeLine(text);
    // The id is copied out, as `decoded` ends with this block. A null id comes back as an optional
    // holding the null identifier, which differs from nullopt.
    if (const Message* message = std::get_if<Message>(&decoded.value)) return message->id;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

std::optional<JSONRPCID> requestIdOf(std::string_view text) {
  return decodedIdOf<JSONRPCRequest>(text);
}

std::optional<JSONRPCID> responseIdOf(std::string_view text) {
  return decodedIdOf<JSONRPCResponse>(text);
}

std::string encodeLine(const AnyCodable& message) {
  std::string line = compactJson(message);
  line += '\n';
  return line;
}

}  // namespace varno
