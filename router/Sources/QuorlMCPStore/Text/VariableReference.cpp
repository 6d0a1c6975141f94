/*
 * Scans text for "${" and returns the first variable name a reference holds. Store references are
 * recognised by their prefix and accepted as they stand, while the bare form must be closed and
 * pass isVariableName.
 */
#include "QuorlMCPStore/Text/VariableReference.hpp"

#include "QuorlMCPStore/Text/EnvironmentReference.hpp"

namespace varno::VariableReference {

bool isVariableName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (const char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> firstName(std::string_view text) {
  for (std::size_t start = text.find("${"); start != std::string_view::npos;
       start = text.find("${", start + 2)) {
    const auto rest = text.substr(start);
    if (rest.starts_with(EnvironmentReference::prefix)) {
      const auto inside = rest.substr(EnvironmentReference::prefix.size());
      // Without a "}" find gives npos, and substr then takes all the remaining text.
      return EnvironmentReference::parts(inside.substr(0, inside.find('}'))).name;
    }
    const auto inside = rest.substr(2);
    const auto end = inside.find('}');
    if (end == std::string_view::npos) continue;
    const auto name = EnvironmentReference::parts(inside.substr(0, end)).name;
    // A refused name doesn't end the search: in "${1X} ${HOME}" the first is passed over because
    // it starts with a digit, and the scan resumes after its "${".
    if (isVariableName(name)) return name;
  }
  return std::nullopt;
}

std::optional<std::string> firstNameIn(const std::vector<std::string_view>& texts) {
  for (const auto text : texts) {
    if (auto name = firstName(text)) return name;
  }
  return std::nullopt;
}

}  // namespace varno::VariableReference
