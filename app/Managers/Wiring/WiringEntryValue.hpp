#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace varno {

// A value written into the router entry beside `command`, `args` and `env`. Made through the
// named constructors, so that a string literal can never turn into a Boolean by conversion.
class WiringEntryValue {
 public:
  static WiringEntryValue string(std::string value) { return WiringEntryValue(std::move(value)); }
  static WiringEntryValue boolean(bool value) { return WiringEntryValue(value); }
  static WiringEntryValue integer(std::int64_t value) { return WiringEntryValue(value); }

  // Exactly one of these is set.
  const std::string* asString() const { return std::get_if<std::string>(&value_); }
  const bool* asBool() const { return std::get_if<bool>(&value_); }
  const std::int64_t* asInt() const { return std::get_if<std::int64_t>(&value_); }

  friend bool operator==(const WiringEntryValue&, const WiringEntryValue&) = default;

 private:
  using Storage = std::variant<std::string, bool, std::int64_t>;
  explicit WiringEntryValue(Storage value) : value_(std::move(value)) {}
  Storage value_;
};

}  // namespace varno
