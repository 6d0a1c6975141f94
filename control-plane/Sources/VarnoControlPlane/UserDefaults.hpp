#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// The application's small settings store. Every value keeps its JSON type: a Boolean stays a
// Boolean, so a reader can tell "stored false" from "missing" or "stored 0". The typed getters
// answer only for a value of exactly their type and give nullopt otherwise.
class UserDefaults {
 public:
  virtual ~UserDefaults() = default;

  // The stored value, or nullopt when the key is missing.
  virtual std::optional<AnyCodable> value(std::string_view key) const = 0;
  virtual void setValue(std::string_view key, AnyCodable value) = 0;
  virtual void removeValue(std::string_view key) = 0;

  std::optional<bool> boolean(std::string_view key) const;
  std::optional<std::int64_t> integer(std::string_view key) const;
  // An integer or a double, as a double.
  std::optional<double> number(std::string_view key) const;
  std::optional<std::string> string(std::string_view key) const;

  void setBoolean(std::string_view key, bool value) { setValue(key, AnyCodable(value)); }
  void setInteger(std::string_view key, std::int64_t value) { setValue(key, AnyCodable(value)); }
  void setNumber(std::string_view key, double value) { setValue(key, AnyCodable(value)); }
  void setString(std::string_view key, std::string value) {
    setValue(key, AnyCodable(std::move(value)));
  }
};

}  // namespace varno
