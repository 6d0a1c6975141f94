#include "QuorlMCP/Messages/JSONRPCMessages.hpp"

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/RecordCoding.hpp"

namespace varno {
namespace {

const AnyCodable* member(const AnyCodable& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Optional members: JSON null counts as absent. The values come from parseJson, so their
// numbers are already normalised.
std::optional<AnyCodable> optionalMember(const AnyCodable& object, const char* key) {
  const AnyCodable* value = coding::optionalMember(object, key);
  if (value == nullptr) return std::nullopt;
  return *value;
}

std::string requiredString(const AnyCodable& object, const char* key) {
  const AnyCodable* value = member(object, key);
  if (value == nullptr) throw JSONRPCDecodeError(std::string("Missing member \"") + key + "\"");
  if (!value->is_string()) {
    throw JSONRPCDecodeError(std::string("Member \"") + key + "\" is not a string");
  }
  return value->get<std::string>();
}

std::optional<AnyCodable> optionalParams(const AnyCodable& object) {
  auto params = optionalMember(object, "params");
  if (params && !params->is_object()) {
    throw JSONRPCDecodeError("Member \"params\" is not an object");
  }
  return params;
}

void requireObject(const AnyCodable& json) {
  if (!json.is_object()) throw JSONRPCDecodeError("A JSON-RPC message must be a JSON object");
}

}  // namespace

AnyCodable JSONRPCRequest::toJson() const {
  AnyCodable out = AnyCodable::object();
  out["jsonrpc"] = jsonrpc;
  out["id"] = id.toJson();
  out["method"] = method;
  if (params) out["params"] = *params;
  return out;
}

JSONRPCRequest JSONRPCRequest::fromJson(const AnyCodable& object) {
  requireObject(object);
  const AnyCodable* id = member(object, "id");
  if (id == nullptr) throw JSONRPCDecodeError("Missing member \"id\"");
  return JSONRPCRequest(JSONRPCID::fromJson(*id), requiredString(object, "method"),
                        optionalParams(object));
}

AnyCodable JSONRPCNotification::toJson() const {
  AnyCodable out = AnyCodable::object();
  out["jsonrpc"] = jsonrpc;
  out["method"] = method;
  if (params) out["params"] = *params;
  return out;
}

JSONRPCNotification JSONRPCNotification::fromJson(const AnyCodable& object) {
  requireObject(object);
  return JSONRPCNotification(requiredString(object, "method"), optionalParams(object));
}

JSONRPCError::JSONRPCError(std::int64_t code, std::string message, std::optional<AnyCodable> data)
    : code(code), message(std::move(message)), data(std::move(data)) {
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

JSONRPCError JSONRPCError::fromJson(const AnyCodable& object) {
  requireObject(object);
  const AnyCodable* code = member(object, "code");
  if (code == nullptr) throw JSONRPCDecodeError("Missing member \"code\"");
  AnyCodable normalized = *code;
  normalizeNumbers(normalized);
  if (!normalized.is_number_integer()) {
    throw JSONRPCDecodeError("Member \"code\" is not an integer");
  }
  return JSONRPCError(normalized.get<std::int64_t>(), requiredString(object, "message"),
                      optionalMember(object, "data"));
}

AnyCodable JSONRPCResponse::toJson() const {
  AnyCodable out = AnyCodable::object();
  out["jsonrpc"] = jsonrpc;
  out["id"] = id.toJson();
  if (result) out["result"] = *result;
  if (error) out["error"] = error->toJson();
  return out;
}

JSONRPCResponse JSONRPCResponse::fromJson(const AnyCodable& object) {
  requireObject(object);
  const AnyCodable* id = member(object, "id");
  if (id == nullptr) throw JSONRPCDecodeError("Missing member \"id\"");
  JSONRPCResponse response;
  response.id = JSONRPCID::fromJson(*id);
  response.result = optionalMember(object, "result");
  if (auto error = optionalMember(object, "error")) response.error = JSONRPCError::fromJson(*error);
  return response;
}

JSONRPCMessage JSONRPCMessage::fromJson(const AnyCodable& json) {
  requireObject(json);
  const AnyCodable* version = member(json, "jsonrpc");
  if (version == nullptr) throw JSONRPCDecodeError("Missing member \"jsonrpc\"");
  if (!version->is_string()) throw JSONRPCDecodeError("Member \"jsonrpc\" is not a string");
  if (version->get_ref<const std::string&>() != "2.0") {
    throw JSONRPCDecodeError("Invalid JSON-RPC version");
  }
  if (json.contains("id")) {
    if (json.contains("method")) return {JSONRPCRequest::fromJson(json)};
    return {JSONRPCResponse::fromJson(json)};
  }
  return {JSONRPCNotification::fromJson(json)};
}

JSONRPCMessage JSONRPCMessage::decodeLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  AnyCodable json;
  try {
    json = parseJson(line);
  } catch (const JsonParseError& error) {
    throw JSONRPCDecodeError(error.what());
  }
  return fromJson(json);
}

std::string encodeLine(const AnyCodable& message) {
  std::string line = compactJson(message);
  line += '\n';
  return line;
}

}  // namespace varno
