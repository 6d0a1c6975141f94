#include "ViewModels/Sync/SyncSettingsBuilder.hpp"

#include "Managers/Servers/MCPServerManager.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Sync/CloudFolder.hpp"
#include "Sync/CloudSyncEngine.hpp"
#include "Sync/FolderRecordStore.hpp"
#include "Sync/NoopSyncEngine.hpp"
#include "Sync/PlainSecretValues.hpp"
#include "Sync/Setup/PulledAdditions.hpp"
#include "Sync/Setup/SetupApplier.hpp"
#include "Sync/Setup/SetupSnapshotter.hpp"
#include "Sync/SharedFolderRecordStore.hpp"
#include "Sync/TokenStore.hpp"

namespace varno {

namespace {

// What the record engine works on; the model keeps it as long as itself.
struct FolderSyncParts {
  std::unique_ptr<CloudRecordStore> records;
  std::unique_ptr<TokenStore> tokens;
};

}  // namespace

SyncSettingsBuilder::SyncSettingsBuilder(Sources sources, Dispatcher& dispatcher)
    : sources_(std::move(sources)), work_(dispatcher) {}

SyncSettingsBuilder::HeldServers SyncSettingsBuilder::heldServersOf(MCPServerManager& servers) {
  return [&servers] {
    std::set<std::string> held;
    for (const auto& server : servers.servers()) held.insert(server.name);
    try {
      const auto config =
          RouterConfigJSON::fromJson(parseJson(readFile(servers.routerConfigURL())));
      for (const auto& [name, entry] : config.mcpServers) held.insert(name);
    } catch (const std::exception&) {
      // Missing or unreadable: the list alone; the store refuses to write an unreadable file.
    }
    return held;
  };
}

std::shared_ptr<SyncSettingsModel> SyncSettingsBuilder::makeModel() {
  SyncSettingsModel::Parts parts;
  parts.secretSync = std::make_unique<NoSecretSync>();
  parts.secretsEnabled = false;
  parts.secretsCanSync = false;
  parts.makeSnapshot = [&snapshotter = sources_.snapshotter] {
    return snapshotter.snapshot(SnapshotOptions{true, true, true});
  };
  parts.applyPulled = [this](const PortableSetup& pulled) { return applyPulled(pulled); };
  // The sheet names what a push would carry in plain text; the servers are all it needs.
  parts.plainSecrets = plainSecretValues(sources_.snapshotter);

  UserDefaults& defaults = sources_.defaults;
  if (const auto folder = CloudFolder(defaults).folder()) {
    const std::string deviceID = CloudSyncEngine::defaultDeviceID(defaults);
    auto shared = std::make_shared<FolderSyncParts>();
    shared->records = std::make_unique<SharedFolderRecordStore>(
        *folder, std::make_unique<FolderRecordStore>(*folder, deviceID));
    shared->tokens =
        std::make_unique<UserDefaultsTokenStore>(defaults, CloudSyncEngine::kChangeTokenKey);
    parts.engine = std::make_unique<CloudSyncEngine>(*shared->records, *shared->tokens, defaults,
                                                     deviceID, CloudSyncEngine::Options{});
    parts.keepAlive = shared;
    parts.hasSharedFolder = true;
  } else {
    parts.engine = std::make_unique<NoopSyncEngine>();
    parts.hasSharedFolder = false;
  }
  return SyncSettingsModel::make(std::move(parts), work_, sources_.describeMoment);
}

std::vector<std::string> SyncSettingsBuilder::applyPulled(const PortableSetup& pulled) {
  const auto held = sources_.heldServers ? sources_.heldServers() : std::set<std::string>{};
  PulledAdditions additions =
      PulledAdditions::of(pulled, held, sources_.rulesFolder, sources_.skillsFolder);
  ImportChoices choices;
  for (const auto& server : additions.setup.servers) choices.selectedServers.insert(server.name);
  choices.includeRules = true;
  choices.includeSkills = true;
  // The report is not shown: what was added is what the filter kept.
  sources_.applier.apply(additions.setup, choices);

  std::vector<std::string> skipped = pulled.unreadableRecords;
  skipped.insert(skipped.end(), additions.refused.begin(), additions.refused.end());
  return skipped;
}

}  // namespace varno
