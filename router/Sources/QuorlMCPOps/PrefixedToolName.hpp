#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "QuorlMCPStore/Records/ToolOverride.hpp"

namespace varno {

// A tool as agents name it, "<server>__<tool>". Server names may hold "__" themselves (an
// onboarding, a pack, a pull or a restore brings them in), and so may tool names: the server is
// the longest name the caller knows that the tool's name starts with, followed by "__"; with
// none known, the name splits at its first "__" ("a__b__c" is tool "b__c" of server "a" unless
// a server "a__b" is known).
struct PrefixedToolName {
  std::string server;
  std::string tool;

  // nullopt when the name holds no "__". `isServer` tells the names the caller knows.
  static std::optional<PrefixedToolName> split(
      const std::string& prefixedName, const std::function<bool(const std::string&)>& isServer);

  // "Invalid prefixed tool name \"<name>\" (expected '<server>__<tool>')".
  static std::string invalidNameText(const std::string& prefixedName);
};

// The child's own name of a tool that agents see as `exposedName`: the key of the first
// override (in the map's order) that renames a tool to it, else `exposedName` itself.
std::string originalToolName(const std::map<std::string, ToolOverride>& overrides,
                             const std::string& exposedName);

}  // namespace varno
