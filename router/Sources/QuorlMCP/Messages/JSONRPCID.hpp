#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// The identifier of a JSON-RPC request: a text, a signed 64-bit integer or null. The text "1"
// and the integer 1 are different identifiers.
class JSONRPCID {
 public:
  JSONRPCID() = default;  // null
  JSONRPCID(std::int64_t value) : value_(value) {}
  JSONRPCID(int value) : value_(static_cast<std::int64_t>(value)) {}
  JSONRPCID(std::string value) : value_(std::move(value)) {}
  JSONRPCID(const char* value) : value_(std::string(value)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
  bool isInt() const { return std::holds_alternative<std::int64_t>(value_); }
  bool isString() const { return std::holds_alternative<std::string>(value_); }
  std::int64_t intValue() const { return std::get<std::int64_t>(value_); }
  const std::string& stringValue() const { return std::get<std::string>(value_); }

  // Never fails: an identifier of any other kind (a boolean, a fraction, an object) is null.
  static JSONRPCID fromJson(const AnyCodable& json);
  AnyCodable toJson() const;

  bool operator==(const JSONRPCID&) const = default;
  std::size_t hash() const;

 private:
  std::variant<std::monostate, std::int64_t, std::string> value_;
};

}  // namespace varno

template <>
struct std::hash<varno::JSONRPCID> {
  std::size_t operator()(const varno::JSONRPCID& id) const { return id.hash(); }
};
