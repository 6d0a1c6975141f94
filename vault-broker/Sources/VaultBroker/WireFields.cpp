/*
 * Reads fields from one parsed broker line, reporting bad input through return values so that
 * decoders need no exception handling of their own.
 */
#include "VaultBroker/WireFields.hpp"

namespace varno::wirefields {

std::optional<AnyCodable> parseObject(std::string_view line) {
  try {
    AnyCodable json = parseJson(line);
    if (json.is_object()) return json;
  } catch (const JsonParseError&) {
  }
  // Reached by text that does not parse and by valid JSON of another kind, such as [1].
  return std::nullopt;
}

OptionalText optionalText(const AnyCodable& object, std::string_view key) {
  const auto found = object.find(key);
  // The default result is valid without a value, so null counts as absent.
  if (found == object.end() || found->is_null()) return {};
  if (!found->is_string()) return {false, std::nullopt};
  return {true, found->get<std::string>()};
}

std::optional<std::string> requiredText(const AnyCodable& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace varno::wirefields
