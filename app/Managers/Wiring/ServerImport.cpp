#include "Managers/Wiring/ServerImport.hpp"

#include <algorithm>
#include <set>

#include "Managers/Support/JsonMembers.hpp"
#include "Managers/Wiring/ClientFileText.hpp"
#include "Managers/Wiring/ConfigMerge.hpp"
#include "Managers/Wiring/RemoteHeaders.hpp"
#include "Managers/Wiring/RouterKeys.hpp"
#include "Managers/Wiring/TomlDocument.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "VarnoControlPlane/ControlPlaneError.hpp"

namespace varno::ServerImport {
namespace {

using Strings = std::vector<std::string>;
using StringMap = std::map<std::string, std::string>;

std::vector<ImportedServer> readJSON(const std::string& text, const ConfigMerge::KeyPath& path,
                                     bool bareReferences) {
  const auto parsed = ConfigMerge::parseServers(text, path);
  if (!parsed) return {};
  std::vector<ImportedServer> found;
  for (const auto& [name, definition] : parsed->servers.items()) {
    if (!definition.is_object()) continue;
    ImportedServer server{name, {}, {}, {}, {}, {}};
    if (auto command = JsonMembers::stringMember(definition, "command")) {
      server.command = std::move(command);
      server.args = JsonMembers::stringArrayMember(definition, "args").value_or(Strings());
      server.env = JsonMembers::stringMapMember(definition, "env").value_or(StringMap());
    } else if (auto url = JsonMembers::stringMember(definition, "url")) {
      server.url = std::move(url);
      server.headers = JsonMembers::stringMapMember(definition, "headers").value_or(StringMap());
      if (bareReferences) server.headers = RemoteHeaders::fromBareReferences(server.headers);
    } else {
      continue;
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
    } else if (table.url) {
      server.url = std::move(table.url);
      server.headers = RemoteHeaders::fromToml(
          {std::move(table.headers), std::move(table.envHttpHeaders), table.bearerTokenEnvVar});
    } else {
      continue;
    }
    found.push_back(std::move(server));
  }
  return found;
}

}  // namespace

AnyCodable ImportedServer::entry() const {
  auto entry = AnyCodable::object();
  if (command) {
    entry["command"] = *command;
    if (!args.empty()) entry["args"] = args;
    if (!env.empty()) entry["env"] = env;
  } else {
    entry["url"] = url.value_or("");
    if (!headers.empty()) entry["headers"] = headers;
  }
  return entry;
}

std::vector<ImportedServer> readServers(const std::filesystem::path& file,
                                        const ClientProfile& profile) {
  const auto text = ClientFileText::readQuietly(file, profile.format);
  if (!text) return {};
  return profile.format.isJson()
             ? readJSON(*text, profile.format.serversPath, profile.bareVariableReferences)
             : readTOML(*text);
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
    if (beforeAdd) {
      auto changed = server;
      beforeAdd(changed);
      stored[server.name] = changed.entry();
    } else {
      stored[server.name] = server.entry();
    }
    added.push_back(server.name);
  }
  if (added.empty()) return {};

  root["mcpServers"] = std::move(stored);
  const auto bytes = prettyJson(root, false);
  std::filesystem::create_directories(routerConfig.parent_path());
  if (existing) backups.backUp(routerConfig);
  writeFileAtomically(routerConfig, bytes);
  std::sort(added.begin(), added.end());
  return added;
}

}  // namespace varno::ServerImport
