#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno::wirefields {

// The JSON object of one broker line; nullopt for a line that is not a JSON object.
std::optional<AnyCodable> parseObject(std::string_view line);

// How an optional text field of a broker line reads.
struct OptionalText {
  bool valid = true;  // false: present, not null and not a string
  std::optional<std::string> value;
};
OptionalText optionalText(const AnyCodable& object, std::string_view key);

// The text of a required string field; nullopt when missing or not a string.
std::optional<std::string> requiredText(const AnyCodable& object, std::string_view key);

}  // namespace varno::wirefields
