#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Records/ServerEntry.hpp"

namespace varno {

// The application's own reading of router_config.json. It differs from the store's types in
// two ways: `exposure` is free text (the store knows only "routed" and "direct"), and a
// namespace's `servers` may be absent. Decoding ignores unknown keys and takes a missing or
// null optional member as absent; a member of the wrong type fails the whole decoding
// (RecordDecodeError). Encoding leaves absent members out.

// One per-tool override.
struct ToolConfigJSON {
  std::optional<bool> enabled;
  std::optional<std::string> nameOverride;
  std::optional<std::string> descriptionOverride;

  bool operator==(const ToolConfigJSON&) const = default;
};

// One server entry; also the entry a restore and an imported setup hand to the server list.
struct MCPServerJSON {
  std::optional<std::string> command;
  std::optional<std::vector<std::string>> args;
  std::optional<std::map<std::string, std::string>> env;
  std::optional<std::string> url;
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<bool> disabled;
  std::optional<std::map<std::string, ToolConfigJSON>> tools;
  std::optional<std::string> exposure;
  std::optional<std::string> type;  // "sse": the older HTTP+SSE exchange
  // Only the tools switched on by name are offered (the store's allow-list mark).
  std::optional<bool> enabledToolsOnly = std::nullopt;
  // Switched off by an import until the tools are known, not by the user.
  std::optional<bool> disabledUntilToolsKnown = std::nullopt;
  // Variables passed on to a local server when set (ServerEntry::envVars).
  std::optional<std::vector<std::string>> envVars = std::nullopt;
  // The projects its client switched it off in (ServerEntry::disabledInProjects).
  std::optional<std::vector<std::string>> disabledInProjects = std::nullopt;
  // The folder a local server runs in (ServerEntry::cwd).
  std::optional<std::string> cwd = std::nullopt;

  bool operator==(const MCPServerJSON&) const = default;

  AnyCodable toJson() const;
  static MCPServerJSON fromJson(const AnyCodable& json, std::string_view path = "");

  // The store's entry: every field copied, an exposure other than "routed" or "direct" left
  // out.
  ServerEntry serverEntry() const;
  static MCPServerJSON from(const ServerEntry& entry);
};

// One namespace.
struct NamespaceJSON {
  std::optional<std::vector<std::string>> servers;
  std::optional<std::string> description;

  bool operator==(const NamespaceJSON&) const = default;
};

// The whole file; `mcpServers` is required.
struct RouterConfigJSON {
  std::map<std::string, MCPServerJSON> mcpServers;
  std::optional<std::map<std::string, NamespaceJSON>> namespaces;

  bool operator==(const RouterConfigJSON&) const = default;

  AnyCodable toJson() const;
  static RouterConfigJSON fromJson(const AnyCodable& json);
};

}  // namespace varno
