#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Managers/Support/BackgroundWork.hpp"
#include "ViewModels/Sync/SyncSettingsModel.hpp"

namespace varno {

class MCPServerManager;
class SetupApplier;
class SetupSnapshotter;
class UserDefaults;

// Makes the Sync sheet's model, a new one for each opening, and owns the worker its syncs run
// on, which outlives every sheet: a sync whose sheet closed still ends. With a shared folder the
// model gets the record engine over <folder>/Records with this computer's device id; without
// one a do-nothing engine whose switch lives in memory. Secrets never sync: no keyring here
// moves them between computers. Main thread only; lives as long as the application.
class SyncSettingsBuilder {
 public:
  // The server names the store holds now.
  using HeldServers = std::function<std::set<std::string>()>;

  struct Sources {
    // The settings store the engine reads and writes from its worker: the persistent one,
    // which is safe across threads (not the one that tells observers).
    UserDefaults& defaults;
    SetupSnapshotter& snapshotter;
    SetupApplier& applier;
    HeldServers heldServers;
    std::filesystem::path rulesFolder;
    std::filesystem::path skillsFolder;
    SyncSettingsModel::DescribeMoment describeMoment = {};
  };

  SyncSettingsBuilder(Sources sources, Dispatcher& dispatcher);

  // The names in the store file on disk and in the manager's list.
  static HeldServers heldServersOf(MCPServerManager& servers);
  SyncSettingsBuilder(const SyncSettingsBuilder&) = delete;
  SyncSettingsBuilder& operator=(const SyncSettingsBuilder&) = delete;

  // Reads the shared folder and the switches afresh.
  std::shared_ptr<SyncSettingsModel> makeModel();

  // Made on the main thread as a sync starts, with the server names the store holds then; on the
  // sync's worker it adds what each pulled part brings that this computer lacks (PulledAdditions)
  // through the applier's file-only write, choosing every server it keeps with the rules and
  // skills and no secret values, and returns the items it refused.
  SyncSettingsModel::ApplyPulled makeApplyPulled();

  BackgroundWork& work() { return work_; }

 private:
  Sources sources_;
  // Last, so it goes first: its workers answer through the dispatcher.
  BackgroundWork work_;
};

}  // namespace varno
