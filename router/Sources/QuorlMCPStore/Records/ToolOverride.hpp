#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// The user's adjustment of one child tool; every field is optional and an absent one leaves
// the tool as the child lists it.
struct ToolOverride {
  std::optional<bool> enabled;  // false hides the tool from every catalogue
  std::optional<std::string> nameOverride;
  std::optional<std::string> descriptionOverride;

  bool operator==(const ToolOverride&) const = default;

  AnyCodable toJson() const;
  // Throws RecordDecodeError; `path` names the member in error texts.
  static ToolOverride fromJson(const AnyCodable& json, std::string_view path = "");
};

// Whether a server's own tool `name` is off: its override (in `overrides`, which may be null)
// says "enabled": false, or the server offers only the tools switched on by name
// (`enabledToolsOnly`) and this one is not. Every catalogue and every call decides by this, so a
// tool a server lists later than its allow-list was set is off from the moment it is seen.
bool toolSwitchedOff(const std::map<std::string, ToolOverride>* overrides, bool enabledToolsOnly,
                     const std::string& name);

}  // namespace varno
