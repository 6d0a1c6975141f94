#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "Sync/Setup/SetupSnapshotter.hpp"

namespace varno {

class AgentDirectoryManager;
class MCPServerManager;
class ServerCatalog;
class SystemRuleManager;
class VaultManager;

// The snapshot of the live setup: router_config.json as it is on disk, the catalog's provenance,
// the vault's descriptions (never a value), the rules with their state and text, and the skills
// folder with the asset files of folder skills. What cannot be read is left out silently.
class LiveSetupSnapshotter final : public SetupSnapshotter {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  LiveSetupSnapshotter(MCPServerManager& servers, ServerCatalog& catalog, VaultManager& vault,
                       SystemRuleManager& rules, const AgentDirectoryManager& directories,
                       Clock now = {});

  // The id of this computer (the sync's device id), which every snapshot names as its origin's
  // note, so that a restore can tell its own computer's backup. Set once, before any snapshot.
  void setComputerID(std::string id) { computerID_ = std::move(id); }

  PortableSetup snapshot(const SnapshotOptions& options) override;

 private:
  MCPServerManager& servers_;
  ServerCatalog& catalog_;
  VaultManager& vault_;
  SystemRuleManager& rules_;
  const AgentDirectoryManager& directories_;
  Clock now_;
  std::string computerID_;
};

}  // namespace varno
