/*
 * Splits a prefixed tool name into server and tool, preferring the longest known server name, and
 * maps a renamed tool back to the child's own name.
 */
#include "QuorlMCPOps/PrefixedToolName.hpp"

namespace varno {

std::optional<PrefixedToolName> PrefixedToolName::split(
    const std::string& prefixedName, const std::function<bool(const std::string&)>& isServer) {
  const auto first = prefixedName.find("__");
  if (first == std::string::npos) return std::nullopt;
  // From the last separator back, so the first known name met is the longest.
  if (isServer) {
    // For "a__b__c", first is 1 and the search starts at 4, trying "a__b"; the next hit is 1,
    // which ends the loop. That split needs no lookup, being the fallback below. Staying above
    // first also keeps at - 1 from wrapping.
    for (auto at = prefixedName.rfind("__"); at != std::string::npos && at > first;
         at = prefixedName.rfind("__", at - 1)) {
      std::string server = prefixedName.substr(0, at);
      if (isServer(server)) return PrefixedToolName{std::move(server), prefixedName.substr(at + 2)};
    }
  }
  return PrefixedToolName{prefixedName.substr(0, first), prefixedName.substr(first + 2)};
}

std::string PrefixedToolName::invalidNameText(const std::string& prefixedName) {
  return "Invalid prefixed tool name \"" + prefixedName + "\" (expected '<server>__<tool>')";
}

std::string originalToolName(const std::map<std::string, ToolOverride>& overrides,
                             const std::string& exposedName) {
  for (const auto& [original, override] : overrides) {
    if (override.nameOverride == exposedName) return original;
  }
  return exposedName;
}

}  // namespace varno
