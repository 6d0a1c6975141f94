#include "QuorlMCPOps/PrefixedToolName.hpp"

namespace varno {

std::optional<PrefixedToolName> PrefixedToolName::split(const std::string& prefixedName) {
  const auto at = prefixedName.find("__");
  if (at == std::string::npos) return std::nullopt;
  return PrefixedToolName{prefixedName.substr(0, at), prefixedName.substr(at + 2)};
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
