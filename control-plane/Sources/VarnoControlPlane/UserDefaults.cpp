/*
 * Builds the typed getters on the virtual value(): the stored JSON value is fetched, its type
 * checked, and converted only on a match, so a value of another type reads like a missing one.
 */
#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
  auto stored = value(key);
  if (!stored || !stored->is_boolean()) return std::nullopt;
  return stored->get<bool>();
}

std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const {
  auto stored = value(key);
  if (!stored || !stored->is_number_integer()) return std::nullopt;
  // The range is checked before the cast: 9223372036854775808, one above INT64_MAX, gives nullopt
  // and not a negative number.
  if (stored->is_number_unsigned()) {
    const auto number = stored->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  return stored->get<std::int64_t>();
}

std::optional<double> UserDefaults::number(std::string_view key) const {
  auto stored = value(key);
  if (!stored || !stored->is_number()) return std::nullopt;
  return stored->get<double>();
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
  auto stored = value(key);
  if (!stored || !stored->is_string()) return std::nullopt;
  return stored->get<std::string>();
}

}  // namespace varno
