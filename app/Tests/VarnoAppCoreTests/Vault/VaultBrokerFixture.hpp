#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Managers/Vault/ApprovalPresenter.hpp"
#include "Managers/Vault/InMemorySecretStore.hpp"
#include "Managers/Vault/VaultAuditLog.hpp"
#include "Managers/Vault/VaultBrokerController.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/Eventually.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/UnixSocketClient.hpp"
#include "VaultBroker/BrokerClient.hpp"
#include "VaultBroker/BrokerWire.hpp"
#include "VaultBroker/SocketIO.hpp"

namespace varno::testing {

// One exchange with a full request (command and folder included), as the router's vault_inject
// sends it.
inline SecretResponse exchangeRequest(const std::string& path, const SecretRequest& request) {
  const UniqueFd fd = connectTo(path);
  if (!fd || !SocketIO::writeLine(fd.get(), request.encode())) {
    return SecretResponse::error("no connection");
  }
  const auto line = SocketIO::readLine(fd.get());
  auto response = line ? SecretResponse::decode(*line) : std::nullopt;
  return response.value_or(SecretResponse::error("no/invalid response"));
}

// Records what the controller shows and closes; while `canShow` is off, shows nothing.
class RecordingPresenter final : public ApprovalPresenter {
 public:
  bool present(const ApprovalRequest& request) override {
    if (!canShow) return false;
    presented.push_back(request);
    return true;
  }
  void close() override { ++closed; }

  std::vector<ApprovalRequest> presented;
  int closed = 0;
  bool canShow = true;
};

// Trusts callers while `trusted` is set.
class SwitchableVerifier final : public CallerVerifier {
 public:
  CallerIdentity verify(std::int32_t pid, std::uint32_t uid) const override {
    return {pid, uid, trusted.load(), "test"};
  }
  mutable std::atomic<bool> trusted{true};
};

// A controller on a real socket in a temporary agent home, with a ManualDispatcher for the main
// thread, a fake wall clock, a recording presenter, the vault over the in-memory keyring (A and
// B listed) and the audit log in a temporary folder.
class VaultBrokerFixture : public TemporaryHomeTest {
 protected:
  using Clock = std::chrono::system_clock;

  VaultBrokerFixture() {
    auditLog_ = std::make_unique<VaultAuditLog>(root_ / "vault-audit.jsonl");
    feature_.setEnabled(true);
    keychain_.set("A", "alpha", "", VaultKeychain::Sync::local);
    keychain_.set("B", "beta", "", VaultKeychain::Sync::local);
    vault_.load();
  }

  std::unique_ptr<VaultBrokerController> makeController(
      std::shared_ptr<const CallerVerifier> verifier = nullptr,
      const std::function<void(VaultBrokerController::Options&)>& adjust = {}) {
    VaultBrokerController::Options options;
    options.vault = VaultBrokerController::vaultOf(feature_, vault_, keychain_);
    options.dispatcher = &dispatcher_;
    options.defaults = &defaults_;
    options.auditLog = auditLog_.get();
    options.presenter = &presenter_;
    options.verifier = verifier ? verifier : verifier_;
    options.socketPath = BrokerWire::defaultSocketPath().string();
    options.now = [this] { return now_; };
    options.pickUpLimit = pickUpLimit_;
    if (adjust) adjust(options);
    return std::make_unique<VaultBrokerController>(std::move(options));
  }

  // Asks the broker on another thread, as a router would.
  std::future<SecretResponse> ask(std::string name, std::optional<std::string> server = "weather") {
    const std::string path = BrokerWire::defaultSocketPath().string();
    return std::async(std::launch::async,
                      [name = std::move(name), server = std::move(server), path] {
                        return BrokerClient::resolve(name, server, path);
                      });
  }

  // Runs the main thread's work until `condition` holds.
  bool pumpUntil(const std::function<bool()>& condition) {
    return eventually([&] {
      dispatcher_.runPending();
      return condition();
    });
  }

  // The answer of a request, running the main thread until it comes.
  SecretResponse answer(std::future<SecretResponse>& pending) {
    EXPECT_TRUE(pumpUntil(
        [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return pending.get();
  }

  // Waits until the controller shows its `count`th panel.
  bool panelShown(std::size_t count) {
    return pumpUntil([&] { return presenter_.presented.size() == count; });
  }

  // Long: the tests run the main thread when they please. A test of the limit sets it short.
  std::chrono::steady_clock::duration pickUpLimit_ = std::chrono::minutes(5);
  Clock::time_point now_ = Clock::time_point(std::chrono::seconds(1'800'000'000));
  ManualDispatcher dispatcher_;
  InMemoryUserDefaults defaults_;
  InMemorySecretStore store_;
  VaultFeature feature_{defaults_};
  VaultKeychain keychain_{store_, feature_};
  VaultManager vault_{keychain_};
  std::unique_ptr<VaultAuditLog> auditLog_;
  RecordingPresenter presenter_;
  std::shared_ptr<SwitchableVerifier> verifier_ = std::make_shared<SwitchableVerifier>();
};

}  // namespace varno::testing
