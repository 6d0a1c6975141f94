/*
 * Gives tests the application's managers for servers, rules, skills and the vault over a temporary
 * home, cut off from the network and the system's secret store. A test writes files under agent(),
 * calls reloadAll, and then looks at the managers. Results pass through one manual dispatcher, so
 * they show up only when it is run. Harvests happen on worker threads that share the recorded
 * names with the test under mutex_.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Home/AgentDirectoryManager.hpp"
#include "Managers/Network/HttpGet.hpp"
#include "Managers/Registry/ServerCatalog.hpp"
#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Vault/InMemorySecretStore.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno::testing {

// A registry that is never reached: the catalog here only reads its file.
class UnreachableHttp final : public HttpGet {
 public:
  using HttpGet::get;
  // Answers like a server that is down instead of throwing, so callers take their path for a
  // failed reply.
  HttpReply get(const std::string&, const HttpRequestLimits&, std::stop_token) override {
    return {503, ""};
  }
};

// The application's real managers over a temporary home's ~/.agent, with an in-memory vault, a
// catalog read from a file the test writes, and harvests that only record the names asked for.
class LiveSetupTest : public TemporaryHomeTest {
 protected:
  // Ends with an empty catalog, so catalog_ is never null when a test body starts.
  LiveSetupTest() {
    feature_.setEnabled(true);
    std::filesystem::create_directories(agent() / "rules");
    std::filesystem::create_directories(agent() / "skills");
    useCatalog({});
  }

  std::filesystem::path agent() const { return home_ / ".agent"; }

  static void writeFile(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  // The file is written before the new catalog is given its path. The previous catalog is
  // destroyed, so references into it do not survive this call.
  void useCatalog(const std::map<std::string, ServerCatalog::Meta>& metas) {
    AnyCodable json = AnyCodable::object();
    for (const auto& [name, meta] : metas) json[name] = meta.toJson();
    writeFile(root_ / "support/installed-meta.json", json.dump());
    catalog_ = std::make_unique<ServerCatalog>(root_ / "support/installed-meta.json", registry_,
                                               dispatcher_);
  }

  // Reloads every list from the disk and the vault, as the application's watcher would.
  void reloadAll() {
    servers_.loadServers();
    rules_.loadRules();
    skills_.loadSkills();
    vault_.load();
    // Delivers what the loads queued; without it a test could still see the old state.
    dispatcher_.runPending();
  }

  // Workers first, then the dispatcher, then the lock. Holding mutex_ while waiting would
  // deadlock, because a worker takes it to record its name.
  std::vector<std::string> harvested() {
    servers_.waitForHarvestWorkers();
    dispatcher_.runPending();
    std::lock_guard lock(mutex_);
    return harvested_;
  }

  std::vector<std::string> serverNames() const {
    std::vector<std::string> names;
    for (const auto& server : servers_.servers()) names.push_back(server.name);
    return names;
  }

  // Declared ahead of servers_, whose harvest callback uses both this and harvested_, so they
  // outlive it.
  std::mutex mutex_;
  std::vector<std::string> harvested_;
  SelfWriteGuard guard_;
  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  UnreachableHttp http_;
  RegistryClient registry_{"http://127.0.0.1:9/v0/servers", http_, Endpoints{}};
  std::unique_ptr<ServerCatalog> catalog_;
  InMemorySecretStore secretStore_;
  VaultFeature feature_{defaults_};
  VaultKeychain keychain_{secretStore_, feature_};
  VaultManager vault_{keychain_};
  SystemRuleManager rules_{home_, guard_};
  AgentSkillManager skills_{home_, guard_};
  AgentDirectoryManager directories_{home_};
  MCPServerManager servers_{home_, guard_, defaults_, dispatcher_,
                            MCPServerManager::Options{nullptr, [this](const std::string& name) {
                                                        std::lock_guard lock(mutex_);
                                                        harvested_.push_back(name);
                                                        // Finds nothing, so a harvest leaves only its name
                                                        // behind.
                                                        return std::vector<HarvestResult>{};
                                                      }}};
};

}  // namespace varno::testing
