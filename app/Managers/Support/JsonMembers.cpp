/*
 * Finds a member by key, checks its type and copies it into a standard container, with nullopt for
 * a mismatch. An empty array or object is a match and gives an empty container, so callers can
 * tell it from an absent member.
 */
#include "Managers/Support/JsonMembers.hpp"

namespace varno::JsonMembers {

std::optional<std::string> stringMember(const AnyCodable& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::vector<std::string>> stringArrayMember(const AnyCodable& object,
                                                          const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return std::nullopt;
  std::vector<std::string> values;
  for (const auto& element : *found) {
    // No partial result is handed out: ["a", 1] gives nullopt, not a list holding just "a".
    if (!element.is_string()) return std::nullopt;
    values.push_back(element.get<std::string>());
  }
  return values;
}

std::optional<std::map<std::string, std::string>> stringMapMember(const AnyCodable& object,
                                                                  const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_object()) return std::nullopt;
  // The map sorts by name, so the order in the file is not kept.
  std::map<std::string, std::string> values;
  for (const auto& [name, value] : found->items()) {
    if (!value.is_string()) return std::nullopt;
    values[name] = value.get<std::string>();
  }
  return values;
}

}  // namespace varno::JsonMembers
