#include "Managers/Wiring/ServerImport.hpp"

#include <algorithm>
#include <set>

#include "Managers/Support/JsonMembers.hpp"
#include "Managers/Wiring/ClientFileText.hpp"
#include "Managers/Wiring/ConfigMerge.hpp"
#include "Managers/Wiring/ProjectSwitches.hpp"
#include "Managers/Wiring/RemoteHeaders.hpp"
#include "Managers/Wiring/RouterKeys.hpp"
#include "Managers/Wiring/TomlDocument.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/ServerEntry.hpp"
#include "QuorlMCPStore/Records/ServerInfo.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Text/EnvironmentReference.hpp"
#include "VarnoControlPlane/ControlPlaneError.hpp"

namespace varno::ServerImport {
namespace {

using Strings = std::vector<std::string>;
using StringMap = std::map<std::string, std::string>;

std::vector<ImportedServer> readJSON(const std::string& text, const ConfigMerge::KeyPath& path,
                                     bool bareReferences, bool perProjectSwitches) {
  const auto parsed = ConfigMerge::parseServers(text, path);
  if (!parsed) return {};
  const auto offInProjects = perProjectSwitches ? ProjectSwitches::disabledByProject(parsed->root)
                                                : std::map<std::string, std::vector<std::string>>();
  std::vector<ImportedServer> found;
  for (const auto& [name, definition] : parsed->servers.items()) {
    if (!definition.is_object()) continue;
    ImportedServer server{name, {}, {}, {}, {}, {}};
    if (auto command = JsonMembers::stringMember(definition, "command")) {
      server.command = std::move(command);
      server.args = JsonMembers::stringArrayMember(definition, "args").value_or(Strings());
      server.env = JsonMembers::stringMapMember(definition, "env").value_or(StringMap());
      server.cwd = JsonMembers::stringMember(definition, "cwd");
      if (bareReferences) {
        server.env = RemoteHeaders::fromBareReferences(server.env);
        server.args = RemoteHeaders::fromBareReferences(server.args);
      }
    } else if (auto url = JsonMembers::stringMember(definition, "url")) {
      server.url = std::move(url);
      server.headers = JsonMembers::stringMapMember(definition, "headers").value_or(StringMap());
      if (bareReferences) {
        server.headers = RemoteHeaders::fromBareReferences(server.headers);
        server.url = RemoteHeaders::fromBareReferences(*server.url);
      }
      // The older exchange needs the router to speak it, so the mark goes into the store.
      if (JsonMembers::stringMember(definition, "type") == "sse") server.type = "sse";
    } else {
      continue;
    }
    if (const auto off = offInProjects.find(name); off != offInProjects.end()) {
      server.disabledInProjects = off->second;
    }
    found.push_back(std::move(server));
  }
  return found;
}

std::vector<ImportedServer> readTOML(const std::string& text) {
  std::vector<ImportedServer> found;
  auto tables = TomlDocument::servers(text).value_or(std::vector<TomlDocument::Server>());
  for (auto& table : tables) {
    ImportedServer server{table.name, {}, {}, {}, {}, {}};
    if (table.command) {
      server.command = std::move(table.command);
      server.args = std::move(table.args);
      server.env = std::move(table.env);
      server.cwd = std::move(table.cwd);
      // A variable the client passes on from its own environment when it is set reaches the
      // router the same way (the router's entry names it) and the server inherits it; one
      // that is not set is simply not passed, as under the client.
      for (const auto& variable : table.envVars) {
        if (!server.env.count(variable)) server.envVars.push_back(variable);
      }
    } else if (table.url) {
      server.url = std::move(table.url);
      server.headers = RemoteHeaders::fromToml(
          {std::move(table.headers), std::move(table.envHttpHeaders), table.bearerTokenEnvVar});
    } else {
      continue;
    }
    server.disabled = table.enabled == false;
    server.disabledTools = std::move(table.disabledTools);
    server.enabledTools = std::move(table.enabledTools);
    found.push_back(std::move(server));
  }
  return found;
}

// The tools the store has cached for the server, by their own names; nullopt when none are.
// With `definition` (the entry as it will be stored), only tools learned from that definition.
std::optional<std::vector<std::string>> cachedTools(
    const std::filesystem::path& routerConfig, const std::string& server,
    const std::optional<AnyCodable>& definition = std::nullopt) {
  if (!isPlainPathComponent(server)) return std::nullopt;
  std::error_code error;
  const auto folder = routerConfig.parent_path() / "mcp" / "schemas" / server;
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  if (definition) {
    try {
      const ServerInfo info = ServerInfo::from(server, ServerEntry::fromJson(*definition));
      if (!StoreManager(routerConfig.parent_path()).toolCacheFits(info)) return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;  // an entry that does not read has no tools of its own yet
    }
  }
  std::vector<std::string> tools;
  for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
    if (file.path().extension() != ".json") continue;
    try {
      const auto tool = parseJson(readFile(file.path()));
      if (auto name = JsonMembers::stringMember(tool, "name")) tools.push_back(std::move(*name));
    } catch (const std::exception&) {
      // A cache file that cannot be read names no tool.
    }
  }
  if (tools.empty()) return std::nullopt;
  std::sort(tools.begin(), tools.end());
  return tools;
}

}  // namespace

AnyCodable ImportedServer::entry(const std::optional<std::vector<std::string>>& knownTools) const {
  auto entry = AnyCodable::object();
  if (command) {
    entry["command"] = *command;
    if (!args.empty()) entry["args"] = args;
    if (!env.empty()) entry["env"] = env;
    if (!envVars.empty()) entry["envVars"] = envVars;
    if (cwd && !cwd->empty()) entry["cwd"] = *cwd;
  } else {
    entry["url"] = url.value_or("");
    if (!headers.empty()) entry["headers"] = headers;
    if (type) entry["type"] = *type;
  }
  auto tools = AnyCodable::object();
  const auto set = [&tools](const std::string& tool, bool enabled) {
    tools[tool] = AnyCodable::object({{"enabled", enabled}});
  };
  if (enabledTools) {
    // The mark makes the router keep to the list: a tool it does not switch on is off, also
    // one the store learns of only later.
    entry["enabledToolsOnly"] = true;
    for (const auto& tool : *enabledTools) set(tool, true);
    for (const auto& tool : knownTools.value_or(std::vector<std::string>())) {
      if (!tools.contains(tool)) set(tool, false);
    }
  }
  for (const auto& tool : disabledTools) set(tool, false);
  if (!tools.empty()) entry["tools"] = std::move(tools);
  if (disabled) entry["disabled"] = true;
  if (!disabledInProjects.empty()) {
    // Off where the client had it off and on elsewhere, as the client had it: a router started
    // in one of those projects does not offer it.
    entry["disabledInProjects"] = disabledInProjects;
  }
  if (waitsForItsTools(knownTools)) {
    // Switched off by the import, not by the user: an eject leaves the client's server on.
    entry["disabled"] = true;
    entry["disabledUntilToolsKnown"] = true;
  }
  return entry;
}

bool wouldWaitForTools(const std::filesystem::path& routerConfig, const std::string& name) {
  if (cachedTools(routerConfig, name)) return false;
  try {
    const auto root = parseJson(readFile(routerConfig));
    const auto servers = root.find("mcpServers");
    return servers == root.end() || !servers->is_object() || !servers->contains(name);
  } catch (const std::exception&) {
    // No store yet (or one the import will refuse): nothing of the server is known.
    return true;
  }
}

std::vector<ImportedServer> serversIn(const std::string& text, const WiringFormat& format,
                                      bool bareReferences, bool perProjectSwitches) {
  return format.isJson() ? readJSON(text, format.serversPath, bareReferences, perProjectSwitches)
                         : readTOML(text);
}

std::vector<ImportedServer> readServers(const std::filesystem::path& file,
                                        const ClientProfile& profile) {
  const auto text = ClientFileText::readQuietly(file, profile.format);
  if (!text) return {};
  return serversIn(*text, profile.format, profile.bareVariableReferences,
                   profile.perProjectSwitches);
}

std::vector<ImportedServer> collect(const ClientProfile& profile) {
  std::vector<ImportedServer> servers;
  std::set<std::string> seen;
  for (const auto& file : profile.configPaths) {
    for (auto& server : readServers(file, profile)) {
      if (RouterKeys::isRouterKey(server.name)) continue;
      if (seen.insert(server.name).second) servers.push_back(std::move(server));
    }
  }
  return servers;
}

std::vector<std::string> addToRouterConfig(const std::vector<ImportedServer>& servers,
                                           const std::filesystem::path& routerConfig,
                                           const BackupRetention& backups,
                                           const BeforeAdd& beforeAdd) {
  if (servers.empty()) return {};

  auto root = AnyCodable::object();
  std::optional<std::string> existing;
  try {
    existing = readFileIfExists(routerConfig);
  } catch (const FileError&) {
    throw ControlPlaneError::unreadable(routerConfig.string());
  }
  if (existing) {
    // The store is the user's whole setup: a file that cannot be understood is left for the
    // user to mend rather than replaced by the few servers of one client.
    try {
      root = parseJson(*existing);
    } catch (const JsonParseError&) {
      throw ControlPlaneError::unreadable(routerConfig.string());
    }
    if (!root.is_object()) throw ControlPlaneError::unreadable(routerConfig.string());
  }

  auto stored = AnyCodable::object();
  if (const auto found = root.find("mcpServers"); found != root.end() && found->is_object()) {
    stored = *found;
  }
  std::vector<std::string> added;
  for (const auto& server : servers) {
    if (stored.contains(server.name)) continue;
    // What a former server of that name left is known only when it was learned from this one.
    const auto known = server.enabledTools
                           ? cachedTools(routerConfig, server.name, server.entry(std::nullopt))
                           : std::nullopt;
    if (beforeAdd) {
      auto changed = server;
      beforeAdd(changed);
      stored[server.name] = changed.entry(known);
    } else {
      stored[server.name] = server.entry(known);
    }
    added.push_back(server.name);
  }
  if (added.empty()) return {};

  root["mcpServers"] = std::move(stored);
  const auto bytes = prettyJson(root, false);
  std::filesystem::create_directories(routerConfig.parent_path());
  if (existing) backups.backUp(routerConfig);
  StoreManager::writeRouterConfigFile(routerConfig, bytes);
  std::sort(added.begin(), added.end());
  return added;
}

}  // namespace varno::ServerImport
