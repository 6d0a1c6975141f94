/*
 * Runs the client side of onboarding on the live setup: snapshot, scan, import and harvest. An
 * ingest imports and wires first, and its report then tells the harvest which servers are new and
 * which secrets were moved for them. secretsToMove previews that move without storing anything, so
 * its choice of servers has to follow the import's.
 */
#include "Managers/Onboarding/LiveOnboardingWork.hpp"

#include <set>

#include "Managers/Onboarding/ImportedSecrets.hpp"
#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Wiring/ServerImport.hpp"
#include "Managers/Wiring/WiringManager.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

void LiveOnboardingSnapshot::capture() { OnboardingSafety::capture(OnboardingSafety::liveEnv()); }

OnboardingScanReport LiveOnboardingClients::scan() { return OnboardingIngest::scan(wiring_); }

IngestReport LiveOnboardingClients::ingest(const std::vector<std::string>& agentIDs,
                                           const OnboardingIngest::Progress& progress) {
  IngestReport report = importAndWire(agentIDs, progress);
  harvest(report.importedServerNames, report.movedSecrets);
  return report;
}

IngestReport LiveOnboardingClients::importAndWire(const std::vector<std::string>& agentIDs,
                                                  const OnboardingIngest::Progress& progress) {
  // `vaultOn_` is tested before it is called because an empty std::function throws. The switch is
  // asked at each import, so a change made after construction still counts.
  if (!vault_ || !vaultOn_ || !vaultOn_()) {
    return OnboardingIngest::ingest(wiring_, agentIDs, progress);
  }
  ImportedSecrets secrets(*vault_);
  return OnboardingIngest::ingest(wiring_, agentIDs, progress, &secrets);
}

std::vector<MovedSecret> LiveOnboardingClients::secretsToMove(
    const std::vector<std::string>& agentIDs) {
  // The import adds only names the store lacks, the first client in the table's order winning.
  std::set<std::string> taken;
  try {
    if (const auto text = readFileIfExists(wiring_.routerConfigPath())) {
      const AnyCodable root = parseJson(*text);
      if (const auto servers = root.find("mcpServers");
          servers != root.end() && servers->is_object()) {
        for (auto it = servers->begin(); it != servers->end(); ++it) taken.insert(it.key());
      }
    }
  } catch (const std::exception&) {
    // An unreadable store stops the import itself; the preview then lists every server.
  }
  const std::set<std::string> wanted(agentIDs.begin(), agentIDs.end());
  std::vector<MovedSecret> moves;
  for (const auto& profile : wiring_.profiles()) {
    if (!wanted.contains(profile.id)) continue;
    for (const auto& server : ServerImport::collect(profile)) {
      // The insert both checks and claims the name: it fails for one that the store or an earlier
      // client holds. If two chosen clients list `search`, only the first one's secrets are
      // previewed.
      if (!taken.insert(server.name).second) continue;
      for (const auto& [name, value] : server.command ? server.env : server.headers) {
        // The preview gives the variable's own name as the vault name. The import may settle on
        // NAME_2 when NAME holds another value, which is not looked up here.
        if (ImportedSecrets::moves(name, value)) moves.push_back({server.name, name, name});
      }
    }
  }
  return moves;
}

void LiveOnboardingClients::harvest(const std::vector<std::string>& names,
                                    const std::vector<MovedSecret>& moved) {
  if (!servers_ || names.empty()) return;
  // The import wrote the store behind the list's back: the rows come first, then their harvests.
  servers_->loadServers();
  const std::set<std::string> imported(names.begin(), names.end());
  // The names are copied out first, so the harvest loop does not depend on the server list staying
  // unchanged.
  std::vector<std::string> started;
  for (const auto& server : servers_->servers()) {
    // A server its client had switched off stays off, and is not started.
    if (server.isActive && imported.contains(server.name)) started.push_back(server.name);
  }
  for (const auto& name : started) {
    if (handOver_) {
      // Only this server's own secrets are handed over; a server with none moved gets an empty
      // list.
      std::vector<std::string> secrets;
      for (const auto& secret : moved) {
        if (secret.server == name) secrets.push_back(secret.vaultName);
      }
      handOverStored(handOver_, servers_->store(), name, secrets);
    }
    servers_->harvestTools(name);
  }
}

}  // namespace varno
