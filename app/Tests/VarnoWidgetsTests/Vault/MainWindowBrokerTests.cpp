// The main window starts the application's vault broker each time it shows, and the broker
// hands secrets out only while the vault is on; while it is off it only says so.

#include <filesystem>

#include "ApprovalPanelFixture.hpp"
#include "VaultBroker/BrokerClient.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/MainWindowView.hpp"

namespace varno::testing {
namespace {

class MainWindowBrokerTest : public ApprovalPanelTest {
 protected:
  MainWindowBrokerTest() {
    storage_.setBoolean("VarnoDidOnboardV1", true);
    shell_.broker = broker_.get();
    shell_.auditLog = auditLog_.get();
    shell_.vaultFeature = &vaultFeature_;
  }

  void showWindow() {
    window_ = std::make_unique<AppWindow>(context_);
    window_->show();
    ASSERT_NE(window_->mainView(), nullptr);
  }

  ~MainWindowBrokerTest() override {
    if (window_) window_->mainView()->refreshAll().waitForHarvest();
    window_.reset();
  }

  static bool listening() { return bool(connectTo(BrokerWire::defaultSocketPath())); }

  std::unique_ptr<AppWindow> window_;
};

TEST_F(MainWindowBrokerTest, AMainWindowShownWithTheVaultOnListensOnTheSocket) {
  showWindow();
  EXPECT_TRUE(broker_->isRunning());
  EXPECT_TRUE(listening());
  // Showing it again starts nothing more.
  window_->hide();
  window_->show();
  EXPECT_TRUE(listening());
}

TEST_F(MainWindowBrokerTest, WithTheVaultOffItOnlySaysSoUntilItIsSwitchedOnAndStarted) {
  vaultFeature_.setEnabled(false);
  showWindow();
  EXPECT_FALSE(broker_->isRunning());
  EXPECT_EQ(BrokerClient::resolve("A", "weather", BrokerWire::defaultSocketPath().string()),
            SecretResponse::error(std::string(VaultBrokerController::vaultOffReason)));

  vaultFeature_.setEnabled(true);
  broker_->start();
  EXPECT_TRUE(listening());
  broker_->stop();
  EXPECT_FALSE(listening());
}

}  // namespace
}  // namespace varno::testing
