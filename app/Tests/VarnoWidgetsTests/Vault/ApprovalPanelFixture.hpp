#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Managers/Vault/VaultAuditLog.hpp"
#include "Managers/Vault/VaultBrokerController.hpp"
#include "VarnoTestSupport/Eventually.hpp"
#include "VarnoTestSupport/UnixSocketClient.hpp"
#include "VaultBroker/BrokerWire.hpp"
#include "VaultBroker/SocketIO.hpp"
#include "ViewModels/Vault/ApprovalKeyGate.hpp"
#include "Views/Vault/ApprovalPanel.hpp"
#include "Views/Vault/SecretApprovalView.hpp"
#include "WidgetTestContext.hpp"

namespace varno::testing {

// Trusts callers while `trusted` is set.
class SwitchableTrust final : public CallerVerifier {
 public:
  CallerIdentity verify(std::int32_t pid, std::uint32_t uid) const override {
    return {pid, uid, trusted.load(), "test"};
  }
  mutable std::atomic<bool> trusted{true};
};

// The application's broker as the desktop program makes it, over the temporary home: a real
// controller on the agent home's socket, the real approval panel as its presenter, the vault
// over the in-memory keyring (A and B listed, switched on), the audit log in the temporary
// folder and a fake wall clock. The main thread's work runs when the test pumps; its clock (the
// panel's wait before keys count) moves only when the test says.
class ApprovalPanelTest : public WidgetTest {
 protected:
  using Clock = std::chrono::system_clock;

  ApprovalPanelTest() {
    vaultFeature_.setEnabled(true);
    keychain_.set("A", "alpha", "", VaultKeychain::Sync::local);
    keychain_.set("B", "beta", "", VaultKeychain::Sync::local);
    vault_.load();
    auditLog_ = std::make_unique<VaultAuditLog>(root_ / "vault-audit.jsonl");
    panel_ = std::make_unique<ApprovalPanel>(defaults_, dispatcher_);
    VaultBrokerController::Options options;
    options.vault = VaultBrokerController::vaultOf(vaultFeature_, vault_, keychain_);
    options.dispatcher = &dispatcher_;
    options.defaults = &defaults_;
    options.auditLog = auditLog_.get();
    options.presenter = panel_.get();
    options.verifier = verifier_;
    options.socketPath = BrokerWire::defaultSocketPath().string();
    options.now = [this] { return now_; };
    // The test's main thread takes each request when it pumps, however loaded the machine: a
    // request answered unseen would leave the test waiting for a panel that never comes.
    options.pickUpLimit = std::chrono::minutes(5);
    broker_ = std::make_unique<VaultBrokerController>(std::move(options));
    panel_->setResolve([this](const ApprovalDecision& decision) { broker_->resolve(decision); });
  }

  ~ApprovalPanelTest() override {
    broker_.reset();
    panel_.reset();
    settle();
  }

  // Asks the broker on another thread, as a router would.
  std::future<SecretResponse> ask(SecretRequest request) {
    const std::string path = BrokerWire::defaultSocketPath().string();
    return std::async(std::launch::async, [request = std::move(request), path] {
      const UniqueFd fd = connectTo(path);
      if (!fd || !SocketIO::writeLine(fd.get(), request.encode())) {
        return SecretResponse::error("no connection");
      }
      const auto line = SocketIO::readLine(fd.get());
      auto response = line ? SecretResponse::decode(*line) : std::nullopt;
      return response.value_or(SecretResponse::error("no/invalid response"));
    });
  }
  std::future<SecretResponse> ask(const std::string& name) {
    return ask(SecretRequest(name, "weather"));
  }

  // Runs the main thread's work and the toolkit's events, deferred deletions included.
  void settle() {
    dispatcher_.runPending();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  bool pumpUntil(const std::function<bool()>& condition) {
    return eventually([&] {
      settle();
      return condition();
    });
  }

  // The answer of a request, running the main thread until it comes. A request that gets none
  // fails the test and is denied by stopping the broker, so the test ends instead of hanging.
  SecretResponse answer(std::future<SecretResponse>& pending) {
    const bool answered = pumpUntil(
        [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_TRUE(answered) << "no answer came";
    if (!answered) {
      broker_->stop();
      pending.get();
      return SecretResponse::error("no answer");
    }
    return pending.get();
  }

  // The panel has been on screen long enough for its keys and clicks to count (ApprovalKeyGate):
  // the window system exposed it, then the time passed.
  void panelSeen() {
    settle();
    dispatcher_.advance(ApprovalKeyGate::settleTime);
    EXPECT_TRUE(panel_->view() && panel_->view()->takesKeys());
  }

  // The user presses `key` to answer, once keys count: one press answers (ApprovalKeyGate).
  static void pressToAnswer(QWidget* target, Qt::Key key) { QTest::keyClick(target, key); }

  // The approval panels on screen.
  static std::vector<QWidget*> shownPanels() {
    std::vector<QWidget*> panels;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QLatin1String("approvalPanel") && widget->isVisible()) {
        panels.push_back(widget);
      }
    }
    return panels;
  }

  bool panelShownFor(const std::string& secret) {
    return pumpUntil([&] {
      return shownPanels().size() == 1 && broker_->pending() &&
             broker_->pending()->secretName == secret;
    });
  }

  template <typename T>
  T* inPanel(const char* name) const {
    QWidget* window = panel_->window();
    return window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  }

  const VaultAccessEvent& lastEvent() const { return auditLog_->events().front(); }

  Clock::time_point now_ = Clock::time_point(std::chrono::seconds(1'800'000'000));
  std::shared_ptr<SwitchableTrust> verifier_ = std::make_shared<SwitchableTrust>();
  std::unique_ptr<VaultAuditLog> auditLog_;
  std::unique_ptr<ApprovalPanel> panel_;
  std::unique_ptr<VaultBrokerController> broker_;
};

}  // namespace varno::testing
