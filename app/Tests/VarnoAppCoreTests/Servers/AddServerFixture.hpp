#pragma once

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Managers/Vault/InMemorySecretStore.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "Servers/ServerListFixture.hpp"

namespace varno::testing {

// The add-server form's world: the real server list over a temporary home (harvests only
// recorded, never run), and the real vault over the in-memory keyring, switched on.
class AddServerTest : public ServerListTest {
 protected:
  void SetUp() override {
    ServerListTest::SetUp();
    defaults_.setBoolean(VaultFeature::enabledKey, true);
    makeManager([this](const std::string& name) {
      std::lock_guard lock(mutex_);
      harvested_.push_back(name);
      return std::vector<HarvestResult>{};
    });
    writeConfig(R"({"mcpServers": {"foo": {"command": "node"}}})");
    manager_->loadServers();
    vaultManager_.load();
  }

  // A harvest still running records into harvested_, which goes before the base's manager: let
  // it finish while the list is still there.
  void TearDown() override {
    manager_->waitForHarvestWorkers();
    ServerListTest::TearDown();
  }

  std::string configText() const {
    std::ifstream in(config_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::vector<std::string> harvested() {
    settle();
    std::lock_guard lock(mutex_);
    return harvested_;
  }

  InMemorySecretStore store_;
  VaultFeature feature_{defaults_};
  VaultKeychain keychain_{store_, feature_};
  VaultManager vaultManager_{keychain_};

 private:
  std::mutex mutex_;
  std::vector<std::string> harvested_;
};

}  // namespace varno::testing
