#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Servers/MCPServerManager.hpp"
#include "Trash/FakeTrash.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno::testing {

// A vault that holds the secrets named in `names`.
class FakeVaultSecrets : public VaultSecretLookup {
 public:
  bool containsSecret(const std::string& name) const override { return names.contains(name); }
  std::set<std::string> names;
};

// A server list over a temporary home's real store files, with a manual dispatcher, an
// in-memory user defaults store, a fake trash and a fake vault. Harvests run the operations
// facade unless a test passes its own.
class ServerListTest : public TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    config_ = home_ / ".agent/router_config.json";
    makeManager();
  }

  void makeManager(MCPServerManager::Harvest harvest = {}) {
    manager_.reset();
    manager_ = std::make_unique<MCPServerManager>(
        home_, guard_, defaults_, dispatcher_,
        MCPServerManager::Options{&vault_, std::move(harvest)});
    manager_->setTrash(&trash_);
  }

  void writeConfig(std::string_view text) { writeFile(config_, text); }

  static void writeFile(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  // Lets every harvest worker hand its outcome over, then runs the dispatcher.
  void settle() {
    manager_->waitForHarvestWorkers();
    dispatcher_.runPending();
  }

  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& server : manager_->servers()) result.push_back(server.name);
    return result;
  }

  const MCPServer& server(const std::string& name) const {
    for (const auto& server : manager_->servers()) {
      if (server.name == name) return server;
    }
    throw std::out_of_range("no server " + name);
  }

  std::filesystem::path config_;
  SelfWriteGuard guard_;
  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  FakeTrash trash_;
  FakeVaultSecrets vault_;
  std::unique_ptr<MCPServerManager> manager_;
};

}  // namespace varno::testing
