#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "Managers/Onboarding/OnboardingDiagnostics.hpp"
#include "Views/Onboarding/OnboardingFlow.hpp"
#include "Views/Onboarding/OnboardingShell.hpp"
#include "Views/Onboarding/OnboardingStandIns.hpp"
#include "Views/Onboarding/ReviewStepView.hpp"
#include "Views/Onboarding/ScanStepView.hpp"
#include "Views/Onboarding/StepIndicator.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "WidgetTestContext.hpp"

namespace varno {
namespace {

// The application window on its first run, its onboarding flow over stand-ins (the screenshots'
// scene: Claude Desktop's file cannot be read, Claude Code and Cursor are ready, Codex is wired).
class OnboardingFlowTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    // The scene is set before the flow is built, so that the flow meets it from its first step.
    standIns_.useShotScene();
    window_ = std::make_unique<AppWindow>(context_);
    window_->show();
    QApplication::setActiveWindow(window_.get());
    // The window makes the flow and hands back a reference, so flow_ only observes it and must not
    // be deleted here.
    flow_ = &window_->showOnboardingContent(standIns_.services());
    settle();
  }

  void TearDown() override { window_.reset(); }

  // Posted work, then the views the flow has let go of.
  void settle() {
    // The order matters: posted work can make the flow drop a view, which the next line then
    // deletes.
    dispatcher_.runPending();
    // Deferred deletions wait for an event loop to return to, and a test runs none, so they are
    // sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  OnboardingModel& model() { return flow_->model(); }
  QPushButton* primary() { return flow_->shell()->primaryButton(); }
  QPushButton* back() { return flow_->shell()->backButton(); }
  template <typename T>
  T* find(const char* name) {
    return flow_->findChild<T*>(QString::fromLatin1(name));
  }

  void click(QWidget* widget) {
    // A failed ASSERT returns from this helper only; the calling test goes on with the failure
    // recorded.
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  }

  // "Get Started", with the scan run.
  void scanned() {
    // The press moves the model from welcome to scan and posts the scan; settle() then runs it.
    // When the snapshot is set to fail, the step is still scan.
    click(primary());
    settle();
    ASSERT_EQ(model().step(), OnboardingStep::scan);
  }

  // On to the review step, past the consent step.
  void reviewing() {
    scanned();
    // The first press goes from scan to consent, the second from consent to review with the vault
    // switch left alone. It needs a scan that succeeded, since Continue stays disabled otherwise.
    click(primary());
    click(primary());
    settle();
    ASSERT_EQ(model().step(), OnboardingStep::review);
  }

  // Declared before window_ and so destroyed after it, because the flow in the window works over
  // these services.
  OnboardingStandIns standIns_{defaults_};
  std::unique_ptr<AppWindow> window_;
  OnboardingFlow* flow_ = nullptr;
};

TEST_F(OnboardingFlowTest, TheFlowMakesTheWindowCompactAndOpensOnTheWelcomeStep) {
  EXPECT_EQ(window_->size(), QSize(760, 600));
  EXPECT_EQ(model().step(), OnboardingStep::welcome);
  EXPECT_EQ(flow_->stepIndicator()->accessibleName(), "Step 1 of 5");
  EXPECT_FALSE(back()->isVisible());
  EXPECT_EQ(primary()->text(), "Get Started");
  EXPECT_GE(primary()->width(), OnboardingShell::primaryMinimumWidth);
  auto* title = flow_->findChild<QLabel*>("onboardingWindowTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Varno Setup");
  // Creating and showing the flow, with its posted work already run by SetUp, must not have
  // touched the user's setup.
  EXPECT_EQ(standIns_.snapshot.captures, 0) << "nothing runs before Get Started";
  EXPECT_EQ(standIns_.clients.scans, 0);
}

TEST_F(OnboardingFlowTest, GetStartedAdvancesAndStartsOneScanAfterTheStepIsShown) {
  // Both start at the opposite of the expected value, so the test fails if the hook never runs.
  bool continueDuringScan = true;
  bool scanningShown = false;
  // Runs in the middle of the scan. By the time settle() returns the scan is over, so the scanning
  // view and the disabled button can be observed only from here.
  standIns_.clients.duringScan = [&] {
    continueDuringScan = primary()->isEnabled();
    scanningShown = find<QWidget>("scanScanning") != nullptr;
  };
  click(primary());
  EXPECT_EQ(model().step(), OnboardingStep::scan);
  EXPECT_EQ(flow_->stepIndicator()->accessibleName(), "Step 2 of 5");
  // Nothing has run the dispatcher since the press, so the scan is still waiting.
  EXPECT_EQ(standIns_.snapshot.captures, 0) << "the scan starts after the press";
  EXPECT_EQ(primary()->text(), "Continue");
  EXPECT_FALSE(primary()->isEnabled()) << "before the first scan";
  EXPECT_TRUE(back()->isVisible());

  settle();
  EXPECT_EQ(standIns_.snapshot.captures, 1);
  EXPECT_EQ(standIns_.clients.scans, 1);
  EXPECT_FALSE(continueDuringScan);
  EXPECT_TRUE(scanningShown);
  EXPECT_TRUE(primary()->isEnabled());
  EXPECT_NE(find<QWidget>("scanLoaded"), nullptr);
}

TEST_F(OnboardingFlowTest, AFailedSnapshotShowsTheErrorWithRetryAndKeepsContinueDisabled) {
  standIns_.snapshot.failure = "disk full";
  scanned();
  // The snapshot of the current setup comes first, and its failure stops the scan from starting at
  // all.
  EXPECT_EQ(standIns_.clients.scans, 0);
  EXPECT_FALSE(primary()->isEnabled());
  EXPECT_TRUE(back()->isVisible() && back()->isEnabled());
  auto* box = find<QWidget>("scanErrorBox");
  ASSERT_NE(box, nullptr);
  bool messageShown = false;
  for (auto* label : box->findChildren<QLabel*>()) {
    // One matching label among those in the box is enough; the position of the message is left
    // open.
    messageShown |= label->text() == "Couldn't back up your current setup: disk full";
  }
  EXPECT_TRUE(messageShown);

  standIns_.snapshot.failure.reset();
  click(find<QPushButton>("scanRetry"));
  settle();
  // Retry starts again from the snapshot: the failed capture and the new one make two, while the
  // client scan has run just once.
  EXPECT_EQ(standIns_.snapshot.captures, 2);
  EXPECT_EQ(standIns_.clients.scans, 1);
  EXPECT_TRUE(primary()->isEnabled());
}

TEST_F(OnboardingFlowTest, ReturnPressesTheEnabledPrimaryAndADisabledOneIgnoresIt) {
  // Sent to the window, not to the button, so the key has to find its own way to the primary.
  QTest::keyClick(window_.get(), Qt::Key_Return);
  EXPECT_EQ(model().step(), OnboardingStep::scan);
  // No settle() has run since the first Return, which keeps the flow in the state before the scan.
  ASSERT_FALSE(primary()->isEnabled());
  QTest::keyClick(window_.get(), Qt::Key_Return);
  EXPECT_EQ(model().step(), OnboardingStep::scan) << "Continue is disabled before the scan";
  settle();
  QTest::keyClick(window_.get(), Qt::Key_Return);
  EXPECT_EQ(model().step(), OnboardingStep::consent);
}

// Return on "Varno is ready" opens Varno whether the step was reached by keys alone or by clicks:
// the view or button that held the focus is gone or disabled by then.
class OnboardingReturnTest : public OnboardingFlowTest,
                             public ::testing::WithParamInterface<bool> {};

TEST_P(OnboardingReturnTest, ReturnOnTheFinishStepOpensVarno) {
  const bool byKeys = GetParam();
  // Without clashes the press on review leads straight through the import to the finish step, with
  // no stop to resolve conflicts.
  standIns_.content.clashingStems.clear();
  const auto pressReturn = [this] {
    // Lets pending show and focus events take effect first, so the key goes to the widget that
    // really holds the focus, or to the window when none does.
    QCoreApplication::processEvents();
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : window_.get(), Qt::Key_Return);
    settle();
  };
  // Each entry is the step reached by that round's press: the first leaves welcome for scan, and
  // the fourth runs the import from review and arrives at finish.
  for (const auto step : {OnboardingStep::scan, OnboardingStep::consent, OnboardingStep::review,
                          OnboardingStep::finish}) {
    if (byKeys) {
      pressReturn();
    } else {
      click(primary());
      settle();
    }
    ASSERT_EQ(model().step(), step);
  }
  ASSERT_EQ(primary()->text(), "Open Varno");
  pressReturn();
  EXPECT_EQ(storage_.boolean("VarnoDidOnboardV1"), true);
  ASSERT_NE(window_->mainView(), nullptr);
  EXPECT_TRUE(window_->mainView()->isVisible());
}

// Bool() yields false and true, so the test runs once with clicks and once with keys.
INSTANTIATE_TEST_SUITE_P(ByKeysOrClicks, OnboardingReturnTest, ::testing::Bool());

TEST_F(OnboardingFlowTest, OnlyAnInstalledClientsCardToggles) {
  scanned();
  // Claude is chosen on arrival although its file cannot be read, while Codex, already wired, is
  // not.
  const std::set<std::string> arrival{"Claude", "ClaudeCode", "Cursor"};
  EXPECT_EQ(model().selectedAgentIDs(), arrival);
  // The cast gives null when another step's view is showing, which the next check catches.
  auto* scan = dynamic_cast<ScanStepView*>(flow_->stepView());
  ASSERT_NE(scan, nullptr);

  click(scan->card("Antigravity"));
  EXPECT_EQ(model().selectedAgentIDs(), arrival) << "not installed";
  click(scan->card("Cursor"));
  EXPECT_EQ(model().selectedAgentIDs(), (std::set<std::string>{"Claude", "ClaudeCode"}));
  click(scan->card("Codex"));
  EXPECT_EQ(model().selectedAgentIDs(), (std::set<std::string>{"Claude", "ClaudeCode", "Codex"}))
      << "a wired client may be chosen";

  auto* skills = find<QWidget>("skillsRow");
  ASSERT_NE(skills, nullptr);
  // All skills start out chosen, so the first click clears the set and the second brings both
  // back.
  click(skills);
  EXPECT_TRUE(model().selectedSkillPaths().empty());
  click(skills);
  EXPECT_EQ(model().selectedSkillPaths().size(), 2u) << "every skill Varno does not manage";
}

TEST_F(OnboardingFlowTest, TheConsentButtonFollowsTheSwitchAndCommitsTheChoice) {
  scanned();
  click(primary());
  ASSERT_EQ(model().step(), OnboardingStep::consent);
  EXPECT_EQ(primary()->text(), "Continue");
  auto* vault = find<QCheckBox>("vaultSwitch");
  ASSERT_NE(vault, nullptr);
  // Turning the switch on changes only the model's choice and the button's title; the vault itself
  // is enabled by the press on the primary below.
  vault->click();
  EXPECT_TRUE(model().enableVault());
  EXPECT_EQ(primary()->text(), "Enable Vault && Continue") << "an ampersand, not a mnemonic";
  EXPECT_EQ(standIns_.brokerStarts, 0) << "nothing is stored while the step shows";
  click(primary());
  EXPECT_EQ(model().step(), OnboardingStep::review);
  EXPECT_TRUE(standIns_.vault.isEnabled());
  // Committing the choice starts the broker exactly once.
  EXPECT_EQ(standIns_.brokerStarts, 1);
}

// Tab goes round the vault step's controls only: every stop is a control that acts, never the
// page around them.
TEST_F(OnboardingFlowTest, TabInTheVaultStepStopsOnlyAtItsControls) {
  scanned();
  click(primary());
  // The new step's view shows once the event loop has turned.
  QCoreApplication::processEvents();
  ASSERT_EQ(model().step(), OnboardingStep::consent);
  auto* vault = find<QCheckBox>("vaultSwitch");
  ASSERT_NE(vault, nullptr);
  ASSERT_TRUE(vault->isVisible());
  back()->setFocus(Qt::TabFocusReason);
  // Two full rounds of the three controls, so the wrap from the last back to the first is covered
  // too.
  const std::vector<QWidget*> expected{back(), primary(), vault, back(), primary(), vault};
  std::vector<QWidget*> stops;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The focus is recorded before each Tab, so the first stop is the back button focused above,
    // and where the sixth Tab lands is not checked.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    stops.push_back(focused);
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  EXPECT_EQ(stops, expected);
}

TEST_F(OnboardingFlowTest, WhileTheImportRunsThereIsNoWayBackAndThePrimaryWaits) {
  standIns_.content.clashingStems.clear();
  reviewing();
  std::vector<std::tuple<bool, QString, bool>> seen;
  // Samples the buttons at each progress report, while the import is running; after settle() the
  // flow has already moved on.
  standIns_.clients.afterProgress = [&](std::size_t) {
    seen.emplace_back(back()->isVisible(), primary()->text(), primary()->isEnabled());
  };
  click(primary());
  settle();
  // Without this check the loop below would pass even if no progress had been reported.
  ASSERT_FALSE(seen.empty());
  for (const auto& [backShown, title, enabled] : seen) {
    EXPECT_FALSE(backShown);
    EXPECT_EQ(title, "Setting Up…");
    EXPECT_FALSE(enabled);
  }
}

TEST_F(OnboardingFlowTest, WithClashesBackShowsTheSummaryAndASecondBackGoesToConsent) {
  // Marks one more skill as clashing, keyed by its path, so that the press on review has something
  // to resolve.
  standIns_.content.clashingStems["/home/mira/.codex/skills/release-notes.md"] = "release-notes";
  reviewing();
  EXPECT_EQ(primary()->text(), "Set Up Varno");
  click(primary());
  settle();
  // The first press only finds the clashes; no client has been ingested, and the import waits for
  // the button now titled "Import".
  ASSERT_TRUE(model().phase().is(OnboardingModel::Phase::Kind::resolvingConflicts));
  EXPECT_EQ(primary()->text(), "Import");
  EXPECT_NE(find<QWidget>("reviewClashes"), nullptr);
  EXPECT_TRUE(standIns_.clients.ingestCalls.empty());

  // "Apply to all:" "Skip" sets every picker.
  const auto pickers = flow_->findChildren<QComboBox*>("resolutionPicker");
  ASSERT_EQ(pickers.size(), 2);
  click(find<QPushButton>("applyToAll-Skip"));
  // The pickers and the model are checked separately, since setting a picker's text alone would
  // not change what gets imported.
  for (auto* picker : pickers) EXPECT_EQ(picker->currentText(), "Skip");
  for (const auto& [path, resolution] : model().skillResolutions()) {
    EXPECT_EQ(resolution, SkillConflictResolution::skip) << path;
  }

  // The first step back leaves the clash list but not the review step: the phase returns to idle
  // and the summary shows again. Only the second changes the step.
  click(back());
  settle();
  EXPECT_EQ(model().step(), OnboardingStep::review);
  EXPECT_TRUE(model().phase().is(OnboardingModel::Phase::Kind::idle));
  EXPECT_NE(find<QWidget>("reviewSummary"), nullptr);
  click(back());
  settle();
  EXPECT_EQ(model().step(), OnboardingStep::consent);
}

TEST_F(OnboardingFlowTest, CopiedLastsOneAndAHalfSecondsWithExactlyTheReportOnTheClipboard) {
  reviewing();
  auto* review = dynamic_cast<ReviewStepView*>(flow_->stepView());
  ASSERT_NE(review, nullptr);
  auto* box = find<QWidget>("flaggedBox");
  ASSERT_NE(box, nullptr);
  bool titled = false;
  for (auto* label : box->findChildren<QLabel*>()) {
    titled |= label->text() == "1 selected agent has a config Varno can't read";
  }
  EXPECT_TRUE(titled);
  auto* copy = find<QPushButton>("copyFixReport");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->text(), "Copy report for an agent");
  // Known other text is put there first, so a report left on the clipboard earlier cannot pass for
  // the one copied here.
  QApplication::clipboard()->setText(QStringLiteral("something else"));

  click(copy);
  // Built from the same flagged entries the step shows and compared whole, so any extra or missing
  // text fails.
  const auto expected = OnboardingDiagnostics::fixRequest(review->stepModel().flaggedAsSkipped());
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), *expected);
  EXPECT_EQ(copy->text(), "Copied");
  // The dispatcher's clock moves only when told to: 1499 ms leaves "Copied" in place, and one more
  // makes the full 1500 ms.
  dispatcher_.advance(std::chrono::milliseconds(1499));
  EXPECT_EQ(copy->text(), "Copied");
  dispatcher_.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(copy->text(), "Copy report for an agent");
}

TEST_F(OnboardingFlowTest, TheFlowMovesToTheFinishStepOnceWhenTheImportIsDone) {
  standIns_.content.clashingStems.clear();
  reviewing();
  int stepChanges = 0;
  // Added once the review step has been reached, so the earlier step changes are not counted and
  // the import's own is the only one expected.
  const auto token = model().addObserver(OnboardingModel::Field::step, [&] { ++stepChanges; });
  click(primary());
  settle();
  // The callback holds a reference to a local counter, so it is removed before the counter goes
  // out of scope.
  model().removeObserver(OnboardingModel::Field::step, token);
  EXPECT_EQ(stepChanges, 1);
  EXPECT_EQ(model().step(), OnboardingStep::finish);
  EXPECT_EQ(flow_->stepIndicator()->accessibleName(), "Step 5 of 5");
  EXPECT_FALSE(back()->isVisible());
  EXPECT_EQ(primary()->text(), "Open Varno");
  auto* summary = find<QLabel>("finishSummary");
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->text(),
            "Imported 2 servers and wired 2 agents through one place. A few agents need a quick "
            "fix first — see below.");
  EXPECT_NE(find<QWidget>("skippedSection"), nullptr);
}

TEST_F(OnboardingFlowTest, AFailedImportShowsRetryWhichRunsTheImportAgainWithoutTheClashCheck) {
  standIns_.content.clashingStems.clear();
  standIns_.clients.ingestFailure = "No space left on device";
  reviewing();
  click(primary());
  settle();
  // A failed import leaves the flow on the review step with the way back open again, unlike while
  // it is running.
  ASSERT_NE(find<QWidget>("reviewError"), nullptr);
  EXPECT_TRUE(back()->isVisible());
  EXPECT_EQ(primary()->text(), "Set Up Varno");

  standIns_.clients.ingestFailure.reset();
  click(find<QPushButton>("reviewRetry"));
  settle();
  // The failed attempt and the retry each count as a call. The retry goes on to finish with no
  // further press on the primary.
  EXPECT_EQ(standIns_.clients.ingestCalls.size(), 2u);
  EXPECT_EQ(model().step(), OnboardingStep::finish);
}

TEST_F(OnboardingFlowTest, OpenVarnoWithReducedMotionLeavesTheMainWindowAtItsSizeAndRemembers) {
  standIns_.content.clashingStems.clear();
  reviewing();
  click(primary());
  settle();
  ASSERT_EQ(model().step(), OnboardingStep::finish);
  click(primary());
  settle();
  // The size is already final though the dispatcher's clock was not advanced, so no animation is
  // left to wait for.
  EXPECT_EQ(window_->size(), QSize(1180, 800));
  EXPECT_EQ(storage_.boolean("VarnoDidOnboardV1"), true);
  ASSERT_NE(window_->mainView(), nullptr);
  EXPECT_TRUE(window_->mainView()->isVisible());
  EXPECT_EQ(window_->mainView()->window(), window_.get());
  // The flow object outlives the handover and is only hidden, which is why flow_ can still be
  // asked.
  EXPECT_FALSE(flow_->isVisible());
}

// Shown in a window that already holds the main window (the screenshots, a later onboarding):
// the flow makes the window compact all the same, on every step, and the main window's minimum
// size comes back with the main window.
class OnboardingAfterTheMainWindowTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    // Has to be stored before the window is built, so that the main view is there when the flow is
    // shown over it.
    storage_.setBoolean("VarnoDidOnboardV1", true);
    standIns_.useShotScene();
    window_ = std::make_unique<AppWindow>(context_);
    window_->show();
  }

  void TearDown() override { window_.reset(); }

  void settle() {
    dispatcher_.runPending();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Window and layout events are delivered as well, since these tests read the window's size and
    // minimum size after each step.
    QCoreApplication::processEvents();
  }

  OnboardingStandIns standIns_{defaults_};
  std::unique_ptr<AppWindow> window_;
};

TEST_F(OnboardingAfterTheMainWindowTest, TheWindowIsCompactOnEveryStep) {
  ASSERT_NE(window_->mainView(), nullptr);
  EXPECT_EQ(window_->size(), QSize(1180, 800));
  // The model belongs to the flow, so this reference is used only while the flow is still on show.
  OnboardingModel& model = window_->showOnboardingContent(standIns_.services()).model();
  settle();
  for (const auto step : {OnboardingStep::welcome, OnboardingStep::scan, OnboardingStep::consent,
                          OnboardingStep::review}) {
    SCOPED_TRACE(int(step));
    EXPECT_EQ(model.step(), step);
    EXPECT_EQ(window_->size(), QSize(760, 600));
    // The main view's minimum width of 900 would keep the window from shrinking to 760, so the
    // minimum has to be lowered while the flow is shown.
    EXPECT_LE(window_->minimumSize().width(), 760);
    EXPECT_LE(window_->minimumSize().height(), 600);
    // The steps are advanced on the model with no button pressed, so the scan that "Get Started"
    // would begin has to be started by hand.
    model.advance();
    if (step == OnboardingStep::welcome) model.captureOriginalThenScan();
    settle();
  }
  window_->showMainContent();
  // The main window's own limits return with its content: 900 by 560 in place of the flow's
  // smaller minimum.
  EXPECT_EQ(window_->minimumSize(), QSize(900, 560));
}

}  // namespace
}  // namespace varno
