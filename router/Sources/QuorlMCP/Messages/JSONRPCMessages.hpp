#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "QuorlMCP/Messages/JSONRPCID.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// A line or object that is not a valid JSON-RPC message; what() says why.
class JSONRPCDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct JSONRPCRequest {
  JSONRPCRequest() = default;
  JSONRPCRequest(JSONRPCID id, std::string method, std::optional<AnyCodable> params = std::nullopt)
      : id(std::move(id)), method(std::move(method)), params(std::move(params)) {}

  std::string jsonrpc = "2.0";
  JSONRPCID id;
  std::string method;
  std::optional<AnyCodable> params;  // an object when present

  AnyCodable toJson() const&;
  // Moves the payload (params or result) instead of copying it.
  AnyCodable toJson() &&;
  static JSONRPCRequest fromJson(AnyCodable object);
};

struct JSONRPCNotification {
  JSONRPCNotification() = default;
  explicit JSONRPCNotification(std::string method, std::optional<AnyCodable> params = std::nullopt)
      : method(std::move(method)), params(std::move(params)) {}

  std::string jsonrpc = "2.0";
  std::string method;
  std::optional<AnyCodable> params;

  AnyCodable toJson() const&;
  // Moves the payload (params or result) instead of copying it.
  AnyCodable toJson() &&;
  static JSONRPCNotification fromJson(AnyCodable object);
};

// A JSON-RPC error object; also thrown as an error, reading "JSON-RPC Error [<code>]: <message>".
class JSONRPCError : public std::exception {
 public:
  JSONRPCError(std::int64_t code, std::string message,
               std::optional<AnyCodable> data = std::nullopt);

  std::int64_t code;
  std::string message;
  std::optional<AnyCodable> data;

  std::string description() const;
  const char* what() const noexcept override { return description_.c_str(); }

  AnyCodable toJson() const;
  static JSONRPCError fromJson(AnyCodable object);

 private:
  std::string description_;
};

struct JSONRPCResponse {
  JSONRPCResponse() = default;
  JSONRPCResponse(JSONRPCID id, std::optional<AnyCodable> result,
                  std::optional<JSONRPCError> error = std::nullopt)
      : id(std::move(id)), result(std::move(result)), error(std::move(error)) {}

  std::string jsonrpc = "2.0";
  JSONRPCID id;
  std::optional<AnyCodable> result;
  std::optional<JSONRPCError> error;

  AnyCodable toJson() const&;
  // Moves the payload (params or result) instead of copying it.
  AnyCodable toJson() &&;
  static JSONRPCResponse fromJson(AnyCodable object);
};

// One incoming message, classified by which members are present. Only ever decoded.
struct JSONRPCMessage {
  std::variant<JSONRPCRequest, JSONRPCResponse, JSONRPCNotification> value;

  const JSONRPCRequest* request() const { return std::get_if<JSONRPCRequest>(&value); }
  const JSONRPCResponse* response() const { return std::get_if<JSONRPCResponse>(&value); }
  const JSONRPCNotification* notification() const {
    return std::get_if<JSONRPCNotification>(&value);
  }

  // Classifies one decoded JSON value (must be an object; a batch array is rejected).
  static JSONRPCMessage fromJson(AnyCodable json);
  // Decodes one line of the stream (a carriage return before the line feed already removed
  // or not: a trailing CR is ignored).
  static JSONRPCMessage decodeLine(std::string_view line);
};

// The id of the request `text` is; nothing for any other message or a text that does not decode.
std::optional<JSONRPCID> requestIdOf(std::string_view text);
// The id of the response `text` is, likewise.
std::optional<JSONRPCID> responseIdOf(std::string_view text);

// One message as it goes on the wire: compact JSON plus exactly one line feed. Throws
// JsonEncodeError when the message holds a non-finite double.
std::string encodeLine(const AnyCodable& message);
inline std::string encodeLine(const JSONRPCRequest& m) { return encodeLine(m.toJson()); }
inline std::string encodeLine(const JSONRPCNotification& m) { return encodeLine(m.toJson()); }
inline std::string encodeLine(const JSONRPCResponse& m) { return encodeLine(m.toJson()); }
inline std::string encodeLine(JSONRPCRequest&& m) { return encodeLine(std::move(m).toJson()); }
inline std::string encodeLine(JSONRPCNotification&& m) { return encodeLine(std::move(m).toJson()); }
inline std::string encodeLine(JSONRPCResponse&& m) { return encodeLine(std::move(m).toJson()); }

}  // namespace varno
