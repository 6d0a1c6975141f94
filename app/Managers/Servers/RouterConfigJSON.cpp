/*
 * Converts the router configuration between JSON, the application's records and the store's
 * ServerEntry. Decoding descends from the file to its servers and namespaces and on to each tool,
 * handing down the path of the current member so that the decoding helpers know where they are.
 * Encoding takes the same way back, and serverEntry and from translate a single server to and from
 * the store's type. The server's fields are spelled out separately in toJson, fromJson,
 * serverEntry and from, so a new field has to be added to all four or it gets lost on one of the
 * ways. Since only listed members are read and written, a key unknown here does not survive a load
 * followed by a save.
 */
#include "Managers/Servers/RouterConfigJSON.hpp"

#include "QuorlMCPStore/Records/ExposureMode.hpp"
#include "QuorlMCPStore/Records/RecordCoding.hpp"

namespace varno {
namespace {

using namespace coding;

ToolConfigJSON toolFromJson(const AnyCodable& json, std::string_view path) {
  requireObject(json, path);
  // The values are matched to ToolConfigJSON by position. The last two have the same type, so
  // swapping them would compile and exchange a tool's name with its description.
  return ToolConfigJSON{optionalBool(json, "enabled", path),
                        optionalString(json, "nameOverride", path),
                        optionalString(json, "descriptionOverride", path)};
}

AnyCodable toolToJson(const ToolConfigJSON& tool) {
  AnyCodable json = AnyCodable::object();
  putIfPresent(json, "enabled", tool.enabled);
  putIfPresent(json, "nameOverride", tool.nameOverride);
  putIfPresent(json, "descriptionOverride", tool.descriptionOverride);
  return json;
}

NamespaceJSON namespaceFromJson(const AnyCodable& json, std::string_view path) {
  requireObject(json, path);
  NamespaceJSON group;
  // An absent list stays nullopt and is kept apart from an empty one, so a namespace without
  // "servers" is written back without it.
  if (const auto* member = optionalMember(json, "servers")) {
    group.servers = decodeStringList(*member, memberPath(path, "servers"));
  }
  group.description = optionalString(json, "description", path);
  return group;
}

}  // namespace

AnyCodable MCPServerJSON::toJson() const {
  AnyCodable json = AnyCodable::object();
  putIfPresent(json, "command", command);
  putIfPresent(json, "args", args);
  putIfPresent(json, "env", env);
  putIfPresent(json, "url", url);
  putIfPresent(json, "headers", headers);
  putIfPresent(json, "disabled", disabled);
  // Tests for presence, not for content: an empty tool map is written as an empty object, while an
  // absent one leaves the key out.
  if (tools) {
    AnyCodable map = AnyCodable::object();
    for (const auto& [name, tool] : *tools) map[name] = toolToJson(tool);
    json["tools"] = std::move(map);
  }
  putIfPresent(json, "exposure", exposure);
  putIfPresent(json, "type", type);
  putIfPresent(json, "enabledToolsOnly", enabledToolsOnly);
  putIfPresent(json, "disabledUntilToolsKnown", disabledUntilToolsKnown);
  putIfPresent(json, "envVars", envVars);
  putIfPresent(json, "disabledInProjects", disabledInProjects);
  putIfPresent(json, "cwd", cwd);
  return json;
}

// Builds a local entry and returns it only when every member has decoded, so a thrown error never
// leaves the caller with half a server.
MCPServerJSON MCPServerJSON::fromJson(const AnyCodable& json, std::string_view path) {
  requireObject(json, path);
  MCPServerJSON entry;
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
    // Created before the loop so that an empty "tools" object decodes to an empty map and not to
    // an absent one, matching what toJson writes.
    entry.tools.emplace();
    for (const auto& [name, value] : member->items()) {
      entry.tools->emplace(name, toolFromJson(value, memberPath(toolsPath, name)));
    }
  }
  // Kept as the text found, so a mode the store does not know still comes through a load and save
  // of these records.
  entry.exposure = optionalString(json, "exposure", path);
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

ServerEntry MCPServerJSON::serverEntry() const {
  ServerEntry entry;
  entry.command = command;
  entry.args = args;
  entry.env = env;
  entry.url = url;
  entry.headers = headers;
  entry.disabled = disabled;
  if (tools) {
    entry.tools.emplace();
    for (const auto& [name, tool] : *tools) {
      entry.tools->emplace(name,
                           ToolOverride{tool.enabled, tool.nameOverride, tool.descriptionOverride});
    }
  }
  // The one field that can lose its value on the way: an exposure of "other" becomes absent here,
  // and converting back with from does not restore it.
  if (exposure) entry.exposure = exposureModeFromRawValue(*exposure);
  entry.type = type;
  entry.enabledToolsOnly = enabledToolsOnly;
  entry.disabledUntilToolsKnown = disabledUntilToolsKnown;
  entry.envVars = envVars;
  entry.disabledInProjects = disabledInProjects;
  entry.cwd = cwd;
  return entry;
}

MCPServerJSON MCPServerJSON::from(const ServerEntry& entry) {
  MCPServerJSON json;
  json.command = entry.command;
  json.args = entry.args;
  json.env = entry.env;
  json.url = entry.url;
  json.headers = entry.headers;
  json.disabled = entry.disabled;
  // Mirrors serverEntry: the map is created first, so a present but empty set of overrides stays
  // present.
  if (entry.tools) {
    json.tools.emplace();
    for (const auto& [name, tool] : *entry.tools) {
      json.tools->emplace(
          name, ToolConfigJSON{tool.enabled, tool.nameOverride, tool.descriptionOverride});
    }
  }
  // The text comes from the store's own mode, so unlike a decoded entry it can hold only a
  // spelling the store knows.
  if (entry.exposure) json.exposure = std::string(rawValue(*entry.exposure));
  json.type = entry.type;
  json.enabledToolsOnly = entry.enabledToolsOnly;
  json.disabledUntilToolsKnown = entry.disabledUntilToolsKnown;
  json.envVars = entry.envVars;
  json.disabledInProjects = entry.disabledInProjects;
  json.cwd = entry.cwd;
  return json;
}

AnyCodable RouterConfigJSON::toJson() const {
  AnyCodable json = AnyCodable::object();
  // Written even when there are no servers, because fromJson requires the member: an empty
  // configuration becomes an object whose "mcpServers" is an empty object.
  AnyCodable servers = AnyCodable::object();
  for (const auto& [name, entry] : mcpServers) servers[name] = entry.toJson();
  json["mcpServers"] = std::move(servers);
  if (namespaces) {
    AnyCodable groups = AnyCodable::object();
    for (const auto& [name, group] : *namespaces) {
      AnyCodable value = AnyCodable::object();
      putIfPresent(value, "servers", group.servers);
      putIfPresent(value, "description", group.description);
      groups[name] = std::move(value);
    }
    json["namespaces"] = std::move(groups);
  }
  return json;
}

RouterConfigJSON RouterConfigJSON::fromJson(const AnyCodable& json) {
  requireObject(json, "");
  RouterConfigJSON config;
  // The one member that may not be missing. The empty path stands for the top level of the file.
  const auto& servers = requiredMember(json, "mcpServers", "");
  requireObject(servers, "mcpServers");
  for (const auto& [name, value] : servers.items()) {
    config.mcpServers.emplace(name, MCPServerJSON::fromJson(value, memberPath("mcpServers", name)));
  }
  if (const auto* member = optionalMember(json, "namespaces")) {
    requireObject(*member, "namespaces");
    // As with a server's tools, an empty "namespaces" object stays present and is written out
    // again.
    config.namespaces.emplace();
    for (const auto& [name, value] : member->items()) {
      config.namespaces->emplace(name, namespaceFromJson(value, memberPath("namespaces", name)));
    }
  }
  return config;
}

}  // namespace varno
