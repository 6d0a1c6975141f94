/*
 * Builds a PortableSetup in one synchronous pass. Servers and namespaces come from a fresh parse
 * of the router config file, provenance from the catalog and secret descriptions from the vault.
 * Rules take their state from the manager's list and their text from disk. The required secrets
 * are worked out from the servers already kept, so that step has to follow the server loop. A
 * config or rule file that fails to read costs only its own part of the result.
 */
#include "Sync/Setup/LiveSetupSnapshotter.hpp"

#include <map>

#include "Managers/Home/AgentDirectoryManager.hpp"
#include "Managers/Registry/ServerCatalog.hpp"
#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Updates/UpdaterController.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Sync/Setup/SkillFolderSnapshot.hpp"

namespace varno {

namespace {

// Undecodable or missing: no servers and no namespaces.
RouterConfigJSON readRouterConfig(const std::filesystem::path& file) {
  try {
    return RouterConfigJSON::fromJson(parseJson(readFile(file)));
  } catch (const std::exception&) {
    return {};
  }
}

Provenance provenanceOf(const ServerCatalog::Meta& meta) {
  Provenance provenance;
  provenance.registryName = meta.registryName;
  provenance.author = meta.author;
  provenance.version = meta.installedVersion;
  if (meta.iconURL) provenance.iconRef = IconRef::url(*meta.iconURL);
  return provenance;
}

}  // namespace

// An empty clock falls back to the system clock here, because snapshot() calls now_ without
// checking it.
LiveSetupSnapshotter::LiveSetupSnapshotter(MCPServerManager& servers, ServerCatalog& catalog,
                                           VaultManager& vault, SystemRuleManager& rules,
                                           const AgentDirectoryManager& directories, Clock now)
    : servers_(servers),
      catalog_(catalog),
      vault_(vault),
      rules_(rules),
      directories_(directories),
      now_(now ? std::move(now) : Clock(std::chrono::system_clock::now)) {}

PortableSetup LiveSetupSnapshotter::snapshot(const SnapshotOptions& options) {
  PortableSetup setup;
  setup.formatVersion = 1;
  setup.createdAt = now_();
  // An empty id becomes no note at all, so a snapshot taken before setComputerID() names no
  // computer instead of one called "".
  setup.origin =
      Origin{std::string(appVersion()),
             computerID_.empty() ? std::nullopt : std::optional<std::string>(computerID_)};

  const RouterConfigJSON config = readRouterConfig(servers_.routerConfigURL());
  const auto& metas = catalog_.metas();
  const auto marks = servers_.readAgentMarks();
  for (const auto& [name, entry] : config.mcpServers) {
    PortableServer server = PortableServer::from(name, entry);
    server.addedByAgent = marks.contains(name);
    // Skipping before the push also keeps a dropped server's secrets out of requiredSecrets, which
    // is computed from setup.servers.
    if (!options.includeLocalOnly && server.portability.kind == Portability::Kind::localOnly) {
      continue;
    }
    if (const auto meta = metas.find(name); meta != metas.end()) {
      server.provenance = provenanceOf(meta->second);
    }
    setup.servers.push_back(std::move(server));
  }
  if (config.namespaces) {
    for (const auto& [name, group] : *config.namespaces) {
      setup.namespaces.push_back(
          {name, group.servers.value_or(std::vector<std::string>{}), group.description});
    }
  }

  std::map<std::string, std::string> descriptions;
  // emplace keeps the first description if a name comes up twice.
  for (const auto& secret : vault_.secrets()) descriptions.emplace(secret.name, secret.description);
  setup.requiredSecrets = PortableSetup::requiredSecretsIn(setup.servers, descriptions);

  if (options.includeRules) {
    for (const auto& rule : rules_.rules()) {
      // The try sits inside the loop so that one unreadable rule is dropped and the rest still
      // travel.
      try {
        setup.rules.push_back({rule.filename, readUtf8File(directories_.rulesURL() / rule.filename),
                               rule.isActive, rule.isGlobal});
      } catch (const std::exception&) {
        // Deleted or unreadable since the list was loaded: left out.
      }
    }
  }
  if (options.includeSkills) setup.skills = snapshotSkills(directories_.skillsURL());
  return setup;
}

}  // namespace varno
