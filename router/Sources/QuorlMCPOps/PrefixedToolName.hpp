#pragma once

#include <map>
#include <optional>
#include <string>

#include "QuorlMCPStore/Records/ToolOverride.hpp"

namespace varno {

// A tool as agents name it, "<server>__<tool>": split at the first "__", so the tool part may
// itself hold "__" ("a__b__c" is tool "b__c" of server "a").
struct PrefixedToolName {
  std::string server;
  std::string tool;

  // nullopt when the name holds no "__".
  static std::optional<PrefixedToolName> split(const std::string& prefixedName);

  // "Invalid prefixed tool name \"<name>\" (expected '<server>__<tool>')".
  static std::string invalidNameText(const std::string& prefixedName);
};

// The child's own name of a tool that agents see as `exposedName`: the key of the first
// override (in the map's order) that renames a tool to it, else `exposedName` itself.
std::string originalToolName(const std::map<std::string, ToolOverride>& overrides,
                             const std::string& exposedName);

}  // namespace varno
