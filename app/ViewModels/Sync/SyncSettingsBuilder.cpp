#include "ViewModels/Sync/SyncSettingsBuilder.hpp"

#include <algorithm>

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
  parts.makeApplyPulled = [this] { return makeApplyPulled(); };
  parts.publishPulled = [&applier = sources_.applier] { applier.publish(); };
  // The sheet names what a push would carry in plain text: the servers that travel, since a
  // push leaves those that stay on this computer out of the shared folder.
  PortableSetup servers = sources_.snapshotter.snapshot(SnapshotOptions{true, false, false});
  std::erase_if(servers.servers, [](const PortableServer& server) {
    return server.portability.kind == Portability::Kind::localOnly;
  });
  parts.plainSecrets = plainSecretValues(servers);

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

SyncSettingsModel::ApplyPulled SyncSettingsBuilder::makeApplyPulled() {
  // The lists are the main thread's: what they hold is read now, the folders as each part comes.
  auto held = std::make_shared<std::set<std::string>>(
      sources_.heldServers ? sources_.heldServers() : std::set<std::string>{});
  return [held, &applier = sources_.applier, rules = sources_.rulesFolder,
          skills = sources_.skillsFolder](PortableSetup part) {
    PulledAdditions additions = PulledAdditions::of(std::move(part), *held, rules, skills);
    const PortableSetup& adding = additions.setup;
    SyncSettingsModel::PulledPart done;
    done.refused = std::move(additions.refused);
    if (adding.servers.empty() && adding.rules.empty() && adding.skills.empty()) return done;
    ImportChoices choices;
    for (const auto& server : adding.servers) {
      choices.selectedServers.insert(server.name);
      held->insert(server.name);
    }
    choices.includeRules = true;
    choices.includeSkills = true;
    // The sheet names what was added, as it is named here, and what an agent wrote is off.
    const ApplyReport report = applier.writeTaking(std::move(additions.setup), choices);
    for (const auto& name : report.installed) {
      if (std::find(report.keptOffForAgent.begin(), report.keptOffForAgent.end(), name) ==
          report.keptOffForAgent.end()) {
        done.added.push_back(name);
      }
    }
    done.added.insert(done.added.end(), report.added.begin(), report.added.end());
    done.keptOffForAgent = report.keptOffForAgent;
    return done;
  };
}

}  // namespace varno
