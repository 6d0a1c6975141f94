// The settings window over its pane models: the vault switch drives the application's broker,
// Ctrl+, keeps one window, and a change of the look rebuilds the window on the same tab.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "../Vault/ApprovalPanelFixture.hpp"
#include "MainWindowTest.hpp"
#include "ViewModels/Feedback/FeedbackServices.hpp"
#include "Views/Settings/AccentPicker.hpp"
#include "Views/Settings/SettingsWindow.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Sync/PortabilitySheetKit.hpp"

namespace varno::testing {
namespace {

// A switch takes clicks on its box and its title, at its leading edge.
void clickSwitch(QCheckBox* box) {
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

int shownSettingsWindows() {
  int count = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String("settingsWindow") && widget->isVisible()) ++count;
  }
  return count;
}

class SettingsVaultSwitchTest : public ApprovalPanelTest {
 protected:
  SettingsVaultSwitchTest() {
    shell_.broker = broker_.get();
    shell_.vaultFeature = &vaultFeature_;
  }
};

TEST_F(SettingsVaultSwitchTest, OffStopsTheBrokerAndClosesThePanelOnStartsItAndLoadsTheVault) {
  broker_->start();
  SettingsWindow settings(context_);
  settings.show();
  settings.showTab(SettingsTab::security);
  auto* vaultSwitch = settings.findChild<QCheckBox*>("enableVaultSwitch");
  ASSERT_NE(vaultSwitch, nullptr);
  EXPECT_TRUE(vaultSwitch->isChecked());
  auto* status = settings.findChild<QLabel*>("vaultStatus");
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->text().startsWith("On: "));
  EXPECT_TRUE(settings.findChild<QWidget*>("approvalSection")->isVisible());

  auto pending = ask("A");
  ASSERT_TRUE(panelShownFor("A"));
  clickSwitch(vaultSwitch);
  EXPECT_FALSE(broker_->isRunning());
  EXPECT_FALSE(vaultFeature_.isEnabled());
  EXPECT_EQ(answer(pending).status, SecretResponse::Status::denied);
  EXPECT_TRUE(pumpUntil([] { return shownPanels().empty(); }));
  EXPECT_TRUE(status->text().startsWith("Off: "));
  EXPECT_FALSE(settings.findChild<QWidget*>("approvalSection")->isVisible());

  // A secret put in the keyring while the vault was off (Varno itself stores none then) shows
  // once it is switched on.
  EXPECT_FALSE(keychain_.set("C", "gamma", "", VaultKeychain::Sync::local));
  ASSERT_TRUE(secretStore_.set("C", "gamma", "", SecretForm::local));
  clickSwitch(vaultSwitch);
  EXPECT_TRUE(broker_->isRunning());
  EXPECT_TRUE(vault_.exists("C"));
  EXPECT_TRUE(settings.findChild<QWidget*>("approvalSection")->isVisible());
}

TEST_F(SettingsVaultSwitchTest, OpeningTheSecurityTabStartsNothing) {
  SettingsWindow settings(context_);
  settings.show();
  settings.showTab(SettingsTab::security);
  settle();
  EXPECT_FALSE(broker_->isRunning());
}

class SettingsWindowTest : public MainWindowTest {};

TEST_F(SettingsWindowTest, CtrlCommaTwiceShowsOneWindowOnItsTabsAtItsSize) {
  QTest::keyClick(window_.get(), Qt::Key_Comma, Qt::ControlModifier);
  QTest::keyClick(window_.get(), Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_EQ(shownSettingsWindows(), 1);
  SettingsWindow* settings = window_->settingsWindow();
  EXPECT_EQ(settings->size(), QSize(520, 480));
  EXPECT_EQ(settings->minimumSize(), QSize(480, 400));
  QStringList titles;
  for (int index = 0; index < settings->tabs()->count(); ++index) {
    titles << settings->tabs()->tabText(index);
  }
  EXPECT_EQ(titles, QStringList({"General", "Sync", "Security", "Advanced", "About"}));
  EXPECT_EQ(settings->currentTab(), SettingsTab::general);
}

TEST_F(SettingsWindowTest, ALookChangeRebuildsTheWindowOnTheTabItShowed) {
  window_->openSettings();
  SettingsWindow* settings = window_->settingsWindow();
  // From the General tab's own controls: the pane being clicked is replaced afterwards.
  auto* teal = settings->findChild<QAbstractButton*>("accent.teal");
  ASSERT_NE(teal, nullptr);
  QTest::mouseClick(teal, Qt::LeftButton);
  EXPECT_EQ(storage_.string("AccentColorName"), "teal");
  QCoreApplication::processEvents();
  auto* picker = settings->findChild<AccentPicker*>("accentPicker");
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->checked(), AccentChoice::teal);
  EXPECT_EQ(settings->findChild<QLabel*>("accentLabel")->text(), "Teal");

  // From elsewhere (the account panel) while another tab shows.
  settings->showTab(SettingsTab::advanced);
  QTabWidget* before = settings->tabs();
  defaults_.setString("AppearanceOverride", "dark");
  QCoreApplication::processEvents();
  EXPECT_NE(settings->tabs(), before);
  EXPECT_EQ(settings->currentTab(), SettingsTab::advanced);
  auto* dark = settings->findChild<QAbstractButton*>("appearance.dark");
  ASSERT_NE(dark, nullptr);
  EXPECT_TRUE(dark->isChecked());

  defaults_.setString("AppearanceOverride", "system");
  defaults_.setString("AccentColorName", "indigo");
  QCoreApplication::processEvents();
  // The main content was built again too.
  main_ = window_->mainView();
}

TEST_F(SettingsWindowTest, TheOverheadStepperAndResetFollowTheModel) {
  window_->openSettings();
  SettingsWindow* settings = window_->settingsWindow();
  settings->showTab(SettingsTab::advanced);
  auto* value = settings->findChild<QLabel*>("tokenOverheadValue");
  auto* reset = settings->findChild<QPushButton*>("resetTokenOverhead");
  auto* up = settings->findChild<QAbstractButton*>("tokenOverheadUp");
  ASSERT_TRUE(value && reset && up);
  EXPECT_EQ(value->text(), "250");
  EXPECT_FALSE(reset->isEnabled());
  QTest::mouseClick(up, Qt::LeftButton);
  EXPECT_EQ(value->text(), "300");
  EXPECT_EQ(storage_.integer("BaseTokenEstimate"), 300);
  EXPECT_TRUE(reset->isEnabled());
  QTest::mouseClick(reset, Qt::LeftButton);
  EXPECT_EQ(value->text(), "250");
}

TEST_F(SettingsWindowTest, SendFeedbackRunsTheConnectedHookElseShowsAPlaceholderSheet) {
  // A service whose form cannot be made: the entry is on, and the click says so instead.
  FeedbackServices services(dispatcher_, true, [] { return std::optional<FeedbackConfig>(); });
  context_.feedback = &services;
  window_->openSettings();
  SettingsWindow* settings = window_->settingsWindow();
  settings->showTab(SettingsTab::about);
  auto* send = settings->findChild<QPushButton*>("sendFeedbackButton");
  ASSERT_NE(send, nullptr);
  QTest::mouseClick(send, Qt::LeftButton);
  EXPECT_NE(settings->findChild<QWidget*>("feedbackSheet"), nullptr);
  settings->overlayHost()->dismiss();

  OverlayHost* presentedIn = nullptr;
  settings->setSendFeedback([&](OverlayHost& host) { presentedIn = &host; });
  QTest::mouseClick(send, Qt::LeftButton);
  EXPECT_EQ(presentedIn, settings->overlayHost());
  // No updater here: the check stays off and says why.
  auto* check = settings->findChild<QPushButton*>("checkForUpdatesButton");
  ASSERT_NE(check, nullptr);
  EXPECT_FALSE(check->isEnabled());
  EXPECT_FALSE(check->toolTip().isEmpty());
  context_.feedback = nullptr;
}

// A sheet taller than the window grows it while it shows; the window takes its own size back
// however the sheet goes: closed, replaced by another sheet, or with the window closed over it.
TEST_F(SettingsWindowTest, TheWindowTakesItsOwnSizeBackHoweverAGrowingSheetCloses) {
  window_->openSettings();
  SettingsWindow* settings = window_->settingsWindow();
  const QSize own = settings->size();
  ASSERT_EQ(own, QSize(SettingsWindow::initialWidth, SettingsWindow::initialHeight));
  OverlayHost& host = *settings->overlayHost();
  const auto presentTall = [&](int height) {
    host.present([height](OverlayHost::Dismiss) {
      auto* sheet = new QWidget;
      sheet->setObjectName("tallSheet");
      auto* column = new QVBoxLayout(sheet);
      column->setContentsMargins(0, 0, 0, 0);
      auto* body = new QWidget(sheet);
      body->setFixedSize(460, height);
      column->addWidget(body);
      return sheet;
    });
    growWindowForSheet(host);
  };
  // What the window shows once the sheets that went are deleted.
  const auto settle = [] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  };

  presentTall(600);
  EXPECT_EQ(settings->size(), QSize(own.width(), 640));
  host.dismiss();
  settle();
  EXPECT_EQ(settings->size(), own);

  // One sheet after another: the window fits the second while it shows, then is its own again.
  presentTall(560);
  presentTall(620);
  settle();
  EXPECT_EQ(settings->size(), QSize(own.width(), 660));
  host.dismiss();
  settle();
  EXPECT_EQ(settings->size(), own);

  // Closed with a sheet up: the sheet goes with it and the window opens again at its own size.
  presentTall(600);
  settings->close();
  settle();
  EXPECT_FALSE(host.isPresenting());
  EXPECT_EQ(settings->size(), own);
  window_->openSettings();
  settle();
  EXPECT_EQ(settings->size(), own);
  EXPECT_FALSE(host.isPresenting());
}

// A sheet of `height` over `host`, growing the window as the Sync sheets do.
void presentTallSheet(OverlayHost& host, int height) {
  host.present([height](OverlayHost::Dismiss) {
    auto* sheet = new QWidget;
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget(sheet);
    body->setFixedSize(460, height);
    column->addWidget(body);
    return sheet;
  });
  growWindowForSheet(host);
}

// A sheet stacked over a grown one (Restore over Backup) finds the window grown already: the
// window stays as large as the sheets that show need, and whichever closes first, it ends at its
// own size, not at the size the first sheet gave it.
TEST_F(SettingsWindowTest, StackedGrowingSheetsLeaveTheWindowAtItsOwnSize) {
  window_->openSettings();
  SettingsWindow* settings = window_->settingsWindow();
  const QSize own = settings->size();
  struct Case {
    const char* name;
    int lower;
    int upper;
    bool lowerClosesFirst;
  };
  for (const Case c : {Case{"taller on top, top closes first", 600, 700, false},
                       Case{"taller on top, lower closes first", 600, 700, true},
                       Case{"upper fits the grown window, lower closes first", 600, 500, true}}) {
    SCOPED_TRACE(c.name);
    OverlayHost& host = *settings->overlayHost();
    auto stacked = std::make_unique<OverlayHost>(settings);
    presentTallSheet(host, c.lower);
    presentTallSheet(*stacked, c.upper);
    EXPECT_EQ(settings->size(), QSize(own.width(), std::max(c.lower, c.upper) + 40));
    if (c.lowerClosesFirst) {
      host.dismiss();
      EXPECT_GE(settings->height(), c.upper + 40) << "the upper sheet still shows";
    }
    stacked->dismiss();
    host.dismiss();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(settings->size(), own);
  }
  settings->close();
  window_->openSettings();
  EXPECT_EQ(settings->size(), own);
}

}  // namespace
}  // namespace varno::testing
