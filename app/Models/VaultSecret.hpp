#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace varno {

// One vault secret as listed: its attributes, never its value. `name` is its identity, but
// equality compares every field, so a secret whose description changed is a different value.
struct VaultSecret {
  using Date = std::chrono::system_clock::time_point;

  std::string name;
  std::string description;
  std::optional<Date> createdAt;
  std::optional<Date> modifiedAt;

  const std::string& id() const { return name; }
  friend bool operator==(const VaultSecret&, const VaultSecret&) = default;
};

}  // namespace varno

template <>
struct std::hash<varno::VaultSecret> {
  std::size_t operator()(const varno::VaultSecret& secret) const noexcept {
    std::size_t seed = 0;
    const auto combine = [&seed](std::size_t value) {
      seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    const auto date = [](const std::optional<varno::VaultSecret::Date>& value) {
      return value ? std::hash<varno::VaultSecret::Date::rep>()(value->time_since_epoch().count())
                   : std::size_t{0x5bd1e995};
    };
    combine(std::hash<std::string>()(secret.name));
    combine(std::hash<std::string>()(secret.description));
    combine(date(secret.createdAt));
    combine(date(secret.modifiedAt));
    return seed;
  }
};
