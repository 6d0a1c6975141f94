/*
 * Converts one server definition between its struct and JSON, and answers whether a tool is off
 * and whether two entries mean the same server. Reading and writing use the same member names, and
 * absent fields are left out on writing, so absent and empty stay apart. The comparison is looser
 * and reads absent lists and maps as empty.
 */
#include "QuorlMCPStore/Records/ServerEntry.hpp"

#include "QuorlMCPStore/Records/RecordCoding.hpp"

namespace varno {

AnyCodable ServerEntry::toJson() const {
  AnyCodable json = AnyCodable::object();
  coding::putIfPresent(json, "command", command);
  coding::putIfPresent(json, "args", args);
  coding::putIfPresent(json, "env", env);
  coding::putIfPresent(json, "url", url);
  coding::putIfPresent(json, "headers", headers);
  coding::putIfPresent(json, "disabled", disabled);
  // An empty map is still written, as an empty object; only an absent `tools` leaves the member
  // out.
  if (tools) {
    AnyCodable map = AnyCodable::object();
    for (const auto& [name, override] : *tools) map[name] = override.toJson();
    json["tools"] = std::move(map);
  }
  if (exposure) json["exposure"] = varno::toJson(*exposure);
  coding::putIfPresent(json, "type", type);
  coding::putIfPresent(json, "enabledToolsOnly", enabledToolsOnly);
  coding::putIfPresent(json, "disabledUntilToolsKnown", disabledUntilToolsKnown);
  coding::putIfPresent(json, "envVars", envVars);
  coding::putIfPresent(json, "disabledInProjects", disabledInProjects);
  coding::putIfPresent(json, "cwd", cwd);
  return json;
}

bool ServerEntry::reachesSameServer(const ServerEntry& other) const {
  const auto list = [](const std::optional<std::vector<std::string>>& values) {
    return values.value_or(std::vector<std::string>{});
  };
  const auto map = [](const std::optional<std::map<std::string, std::string>>& values) {
    return values.value_or(std::map<std::string, std::string>{});
  };
  // An absent command equals an empty one, and absent args equal []. The `url`, `type` and `cwd`
  // fields are compared as optionals instead, so an absent url differs from an empty one, which
  // ServerInfo counts as remote.
  return command.value_or("") == other.command.value_or("") && list(args) == list(other.args) &&
         map(env) == map(other.env) && url == other.url && map(headers) == map(other.headers) &&
         type == other.type && cwd == other.cwd;
}

bool ServerEntry::isToolSwitchedOff(const std::string& name) const {
  // Absent `tools` is passed as null and absent `enabledToolsOnly` as false, so an entry with
  // neither switches nothing off.
  return toolSwitchedOff(tools ? &*tools : nullptr, enabledToolsOnly.value_or(false), name);
}

// Members not looked up here leave no trace in the entry, so toJson cannot write them back; a new
// field needs a line in both functions.
ServerEntry ServerEntry::fromJson(const AnyCodable& json, std::string_view path) {
  using namespace coding;
  requireObject(json, path);
  ServerEntry entry;
  entry.command = optionalString(json, "command", path);
  if (const auto* member = optionalMember(json, "args")) {
    entry.args = decodeStringList(*member, memberPath(path, "args"));
  }
  if (const auto* member = optionalMember(json, "env")) {
    entry.env = decodeStringMap(*member, memberPath(path, "env"));
  }
  entry.url = optionalString(json, "url", path);
  if (const auto* member = optionalMember(json, "headers")) {
    entry.headers = decodeStringMap(*member, memberPath(path, "headers"));
  }
  entry.disabled = optionalBool(json, "disabled", path);
  if (const auto* member = optionalMember(json, "tools")) {
    const auto toolsPath = memberPath(path, "tools");
    requireObject(*member, toolsPath);
    // Made present before the loop, so an empty "tools" object decodes to an empty map and not to
    // an absent one.
    entry.tools.emplace();
    for (const auto& [name, value] : member->items()) {
      entry.tools->emplace(name, ToolOverride::fromJson(value, memberPath(toolsPath, name)));
    }
  }
  if (const auto* member = optionalMember(json, "exposure")) {
    entry.exposure = exposureModeFromJson(*member, memberPath(path, "exposure"));
  }
  entry.type = optionalString(json, "type", path);
  entry.enabledToolsOnly = optionalBool(json, "enabledToolsOnly", path);
  entry.disabledUntilToolsKnown = optionalBool(json, "disabledUntilToolsKnown", path);
  if (const auto* member = optionalMember(json, "envVars")) {
    entry.envVars = decodeStringList(*member, memberPath(path, "envVars"));
  }
  if (const auto* member = optionalMember(json, "disabledInProjects")) {
    entry.disabledInProjects = decodeStringList(*member, memberPath(path, "disabledInProjects"));
  }
  entry.cwd = optionalString(json, "cwd", path);
  return entry;
}

}  // namespace varno
