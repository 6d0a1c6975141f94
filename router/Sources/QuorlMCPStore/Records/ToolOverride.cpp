/*
 * Converts a tool's override to and from JSON and decides whether the tool is off.
 */
#include "QuorlMCPStore/Records/ToolOverride.hpp"

#include "QuorlMCPStore/Records/RecordCoding.hpp"

namespace varno {

AnyCodable ToolOverride::toJson() const {
  AnyCodable json = AnyCodable::object();
  coding::putIfPresent(json, "enabled", enabled);
  coding::putIfPresent(json, "nameOverride", nameOverride);
  coding::putIfPresent(json, "descriptionOverride", descriptionOverride);
  return json;
}

ToolOverride ToolOverride::fromJson(const AnyCodable& json, std::string_view path) {
  coding::requireObject(json, path);
  return ToolOverride{
      coding::optionalBool(json, "enabled", path),
      coding::optionalString(json, "nameOverride", path),
      coding::optionalString(json, "descriptionOverride", path),
  };
}

bool toolSwitchedOff(const std::map<std::string, ToolOverride>* overrides, bool enabledToolsOnly,
                     const std::string& name) {
  // Stays empty both when the tool has no override and when its override leaves `enabled` out, for
  // instance one that only renames it.
  std::optional<bool> enabled;
  if (overrides) {
    if (const auto found = overrides->find(name); found != overrides->end()) {
      enabled = found->second.enabled;
    }
  }
  // An empty optional equals neither true nor false, so an unset switch means off with
  // `enabledToolsOnly` and on without it.
  return enabledToolsOnly ? enabled != true : enabled == false;
}

}  // namespace varno
