/*
 * Checks the view logic of onboarding without drawing anything: the buttons each step and phase
 * offers, what a press does to the model, the progress dots, the window's opening frame, the icon
 * choice and the consent text. The footer tests share a fixture that builds a model over fakes and
 * hands the button computed by OnboardingFooter to OnboardingFlowActions, so a press acts on the
 * same value that other tests compare. Scans and imports started by a button wait in dispatcher_
 * until a test drains it. The other tests need no model and compare returned values with literals.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Onboarding/OnboardingFakes.hpp"
#include "ViewModels/Onboarding/ConsentStepModel.hpp"
#include "ViewModels/Onboarding/OnboardingChrome.hpp"
#include "ViewModels/Onboarding/OnboardingFooter.hpp"
#include "ViewModels/Onboarding/OnboardingWindowFrames.hpp"
#include "ViewModels/Onboarding/WelcomeStepModel.hpp"

using ::testing::ElementsAre;

namespace varno {
namespace {

using Phase = OnboardingModel::Phase;
using testing::OnboardingModelTest;

NavAction button(std::string title, std::optional<std::string> symbol, bool enabled,
                 std::optional<NavActionID> action) {
  return {std::move(title), std::move(symbol), enabled, action};
}

// Each test begins on the welcome step with the usual scan results in the fakes. startOn may be
// called again for another step; it replaces the model and the actions, so a reference taken from
// *model_ earlier must not be used after it.
class OnboardingFooterTest : public OnboardingModelTest {
 protected:
  OnboardingFooterTest() {
    useUsualScan();
    startOn(OnboardingStep::welcome);
  }

  // A new flow whose model opens on `step`.
  void startOn(OnboardingStep step) {
    // The actions work on the model they were built with, so they go first and are made again once
    // the new model exists.
    actions_.reset();
    makeModel(rawValue(step));
    actions_.emplace(*model_, dispatcher_, [this] { ++opened_; });
  }

  // Needs a step and phase that offer Back, because the optional is dereferenced without a check.
  // It is empty on welcome and finish, and during an import.
  void pressBack() { actions_->press(*OnboardingFooter::chromeBack(*model_)); }
  void pressPrimary() { actions_->press(*OnboardingFooter::chromePrimary(*model_)); }

  // Raised by the callback given to the actions. startOn doesn't reset it, so it counts over the
  // whole test.
  int opened_ = 0;
  // Optional because the actions need a model, which exists only once startOn has made one. As a
  // member of the derived fixture it is also destroyed before the base's model_.
  std::optional<OnboardingFlowActions> actions_;
};

// The phase is forced with setPhase instead of being reached through a run, so a row can pair any
// step with any phase. Clashes change the buttons on review alone: there Back becomes leaveClashes
// and the primary button Import, while scan in the same phase keeps its plain Back. An import
// removes Back on both steps tried, but only review swaps its primary button for a disabled one
// without an action.
TEST_F(OnboardingFooterTest, ButtonsFollowTheStepAndPhase) {
  const NavAction back = button("Back", "chevron.left", true, NavActionID::back);
  struct Case {
    OnboardingStep step;
    Phase phase;
    std::optional<NavAction> back;
    std::optional<NavAction> primary;
  };
  const Case cases[] = {
      {OnboardingStep::welcome, Phase::idle(), std::nullopt,
       button("Get Started", "arrow.right", true, NavActionID::getStarted)},
      {OnboardingStep::consent, Phase::idle(), back,
       button("Continue", "arrow.right", true, NavActionID::commitConsent)},
      {OnboardingStep::review, Phase::idle(), back,
       button("Set Up Varno", "checkmark", true, NavActionID::beginIngest)},
      {OnboardingStep::review, Phase::error("x"), back,
       button("Set Up Varno", "checkmark", true, NavActionID::beginIngest)},
      {OnboardingStep::review, Phase::resolvingConflicts(),
       button("Back", "chevron.left", true, NavActionID::leaveClashes),
       button("Import", "checkmark", true, NavActionID::runIngest)},
      {OnboardingStep::review, Phase::ingesting(), std::nullopt,
       button("Setting Up\u2026", std::nullopt, false, std::nullopt)},
      {OnboardingStep::consent, Phase::ingesting(), std::nullopt,
       button("Continue", "arrow.right", true, NavActionID::commitConsent)},
      {OnboardingStep::scan, Phase::resolvingConflicts(), back,
       button("Continue", "arrow.right", false, NavActionID::continueForward)},
      {OnboardingStep::finish, Phase::done(), std::nullopt,
       button("Open Varno", "arrow.right", true, NavActionID::openVarno)},
  };
  for (const auto& test : cases) {
    // A new model for each row keeps a forced phase from reaching the next row.
    startOn(test.step);
    auto& model = *model_;
    model.setPhase(test.phase);
    EXPECT_EQ(OnboardingFooter::chromeBack(model), test.back) << rawValue(test.step);
    EXPECT_EQ(OnboardingFooter::chromePrimary(model), test.primary) << rawValue(test.step);
  }
}

// Title and symbol follow the switch but the action stays commitConsent, so the model's switch,
// not the button, decides what is stored.
TEST_F(OnboardingFooterTest, ConsentButtonFollowsTheVaultSwitch) {
  model_->setEnableVault(true);
  EXPECT_EQ(OnboardingFooter::consentPrimary(*model_),
            button("Enable Vault & Continue", "lock.open.fill", true, NavActionID::commitConsent));
  model_->setEnableVault(false);
  EXPECT_EQ(OnboardingFooter::consentPrimary(*model_),
            button("Continue", "arrow.right", true, NavActionID::commitConsent));
}

// Continue is disabled before the scan, during it and after a failed one. A failed rescan disables
// it again although the scan before it had succeeded.
TEST_F(OnboardingFooterTest, ContinueWaitsForASuccessfulScan) {
  // Asks the footer anew on every call, because the returned button is a plain value that doesn't
  // follow later changes of the model.
  const auto continueEnabled = [&] { return OnboardingFooter::chromePrimary(*model_)->isEnabled; };
  pressPrimary();  // Get Started: the step moves now, the scan runs on the next turn
  EXPECT_EQ(model_->step(), OnboardingStep::scan);
  EXPECT_EQ(snapshot_.captures, 0);
  EXPECT_FALSE(continueEnabled());  // before the first scan

  // Starts as true so that the check fails if the hook is never called.
  bool enabledWhileScanning = true;
  clients_.duringScan = [&] { enabledWhileScanning = continueEnabled(); };
  dispatcher_.runPending();
  EXPECT_FALSE(enabledWhileScanning);
  EXPECT_TRUE(continueEnabled());

  // The snapshot comes before the scan, so this failure ends the operation before any client is
  // looked at.
  snapshot_.failure = "disk full";
  model_->captureOriginalThenScan();
  EXPECT_FALSE(continueEnabled());
  pressPrimary();  // disabled: nothing happens
  EXPECT_EQ(model_->step(), OnboardingStep::scan);

  snapshot_.failure.reset();
  // Called on the model itself, the scan has finished when the call returns. Only the button's way
  // goes through the dispatcher.
  model_->captureOriginalThenScan();
  pressPrimary();
  EXPECT_EQ(model_->step(), OnboardingStep::consent);
}

// One press commits the vault choice, seen in the stored default and the single broker start, and
// then moves on. Nothing is drained here, so all of it has to happen within the press.
TEST_F(OnboardingFooterTest, ConsentCommitsThenAdvances) {
  startOn(OnboardingStep::consent);
  model_->setEnableVault(true);
  actions_->press(OnboardingFooter::consentPrimary(*model_));
  EXPECT_EQ(model_->step(), OnboardingStep::review);
  EXPECT_EQ(defaults_.boolean(VaultFeature::enabledKey), true);
  EXPECT_EQ(brokerStarts_, 1);
}

// Back has two meanings on review. While clashes are shown it only returns the phase to idle,
// keeping the step and the list of clashes; pressed again from idle, it moves to consent.
TEST_F(OnboardingFooterTest, BackFromClashesReturnsToTheSummaryThenToConsent) {
  content_.clashingStems = {{"/h/.claude/skills/lint", "lint"}};
  startOn(OnboardingStep::review);
  // The scan selects the lint skill, and clashes are looked for among the selected skills only.
  model_->captureOriginalThenScan();
  pressPrimary();  // Set Up Varno
  // The clash check that the button started is queued, so it must be drained before the phase can
  // be compared.
  dispatcher_.runPending();
  ASSERT_EQ(model_->phase(), Phase::resolvingConflicts());

  pressBack();
  EXPECT_EQ(model_->phase(), Phase::idle());
  EXPECT_EQ(model_->step(), OnboardingStep::review);
  EXPECT_EQ(model_->skillConflicts().size(), 1u);
  pressBack();
  EXPECT_EQ(model_->step(), OnboardingStep::consent);
}

TEST_F(OnboardingFooterTest, ImportRunsWithoutAnotherClashCheckAndOpenVarnoEndsTheFlow) {
  content_.clashingStems = {{"/h/.claude/skills/lint", "lint"}};
  startOn(OnboardingStep::review);
  model_->captureOriginalThenScan();
  // Run directly, the check is over at once and leaves the phase in which the primary button is
  // Import.
  model_->beginIngest();
  pressPrimary();  // Import
  // The press has only queued the import.
  EXPECT_TRUE(clients_.ingestCalls.empty());
  dispatcher_.runPending();
  // The one check is that of beginIngest; Import goes straight to the ingest.
  EXPECT_EQ(content_.conflictChecks, 1);
  EXPECT_EQ(model_->phase(), Phase::done());

  // The new model starts idle, so Open Varno is seen to work here without the done phase that the
  // button table sets.
  startOn(OnboardingStep::finish);
  pressPrimary();
  EXPECT_EQ(opened_, 1);
}

// Labels count from 1 while the step values count from 0: scan has the value 1 and reads "Step 2
// of 5".
TEST(OnboardingChromeTest, DotsAndLabelFollowTheCurrentStep) {
  using enum OnboardingChrome::DotState;
  using OnboardingChrome::dotStates;
  EXPECT_THAT(dotStates(OnboardingStep::welcome), ElementsAre(current, after, after, after, after));
  EXPECT_THAT(dotStates(OnboardingStep::consent),
              ElementsAre(before, before, current, after, after));
  EXPECT_THAT(dotStates(OnboardingStep::finish),
              ElementsAre(before, before, before, before, current));
  EXPECT_EQ(OnboardingChrome::stepLabel(OnboardingStep::scan), "Step 2 of 5");
  EXPECT_EQ(OnboardingChrome::stepLabel(OnboardingStep::finish), "Step 5 of 5");
}

// With no screen known, the window's own rectangle is the reference, so the new frame is centred
// on the place the window already has.
TEST(OnboardingWindowFramesTest, FramesAreCentredOnTheFirstReferenceThatExists) {
  namespace Frames = OnboardingWindowFrames;
  // The order is x, y, width, height. This area doesn't start at zero, so its origin has to be
  // carried into the results.
  const ScreenRect secondScreen{1920, 25, 2560, 1415};
  const ScreenRect mainScreen{0, 25, 1920, 1055};
  const ScreenRect window{100, 100, 900, 700};

  EXPECT_EQ(Frames::reference(secondScreen, mainScreen, window), secondScreen);
  EXPECT_EQ(Frames::reference(std::nullopt, mainScreen, window), mainScreen);
  EXPECT_EQ(Frames::reference(std::nullopt, std::nullopt, window), window);

  // Without a frame the window itself is centred.
  const Frames::FrameMargins none;
  // x is 1920 + (2560 - 760) / 2 = 2820 and y is 25 + (1415 - 600) / 2 = 432.5; halves are kept,
  // not rounded.
  EXPECT_EQ(Frames::compact(secondScreen, none), (ScreenRect{2820, 432.5, 760, 600}));
  EXPECT_EQ(Frames::app(secondScreen, none), (ScreenRect{2610, 332.5, 1180, 800}));
  EXPECT_EQ(Frames::compact(window, none), (ScreenRect{170, 150, 760, 600}));
}

// The window fits the screen it opens on: its size is bounded by the available area less its
// frame, the main window never below 900 × 560; its frame is centred, and where even that
// minimum does not fit it starts at the area's corner, its title bar on screen.
TEST(OnboardingWindowFramesTest, TheWindowFitsTheAvailableAreaWithItsTitleBarOnScreen) {
  namespace Frames = OnboardingWindowFrames;
  // A title bar of 30 and borders of 2, as the window system says once the window is shown.
  const Frames::FrameMargins told{2, 30, 2, 2};
  // The expected rectangles leave out the frame, which is added around them. The first row shows
  // what the assumed frame takes: 8 at the left, right and bottom and 40 at the top, so 1024 × 640
  // leaves 1008 × 592.
  const struct {
    const char* what;
    ScreenRect area;
    Frames::FrameMargins frame;
    // The frame is centred together with the window. On 1366 × 768 the width with its frame is
    // 1180 + 16 = 1196, so x is (1366 - 1196) / 2 + 8 = 93. The height is cut from 800 to 768 - 48
    // = 720, which puts y at 40.
    ScreenRect app;
    // The compact window may shrink below the main window's minimum: on 800 × 600 its height
    // becomes 600 - 48 = 552. With the told frame on 1024 × 640 it keeps its 600, and y is (640 -
    // 632) / 2 + 30 = 34.
    ScreenRect compact;
  } rows[] = {
      {"1024 × 640",
       {0, 0, 1024, 640},
       Frames::assumedFrame,
       {8, 40, 1008, 592},
       {132, 40, 760, 592}},
      {"1024 × 640, the frame told",
       {0, 0, 1024, 640},
       told,
       {2, 30, 1020, 608},
       {132, 34, 760, 600}},
      {"1366 × 768",
       {0, 0, 1366, 768},
       Frames::assumedFrame,
       {93, 40, 1180, 720},
       {303, 100, 760, 600}},
      {"1366 × 768 under a top panel",
       {0, 28, 1366, 740},
       Frames::assumedFrame,
       {93, 68, 1180, 692},
       {303, 114, 760, 600}},
      {"1600 × 1000",
       {0, 0, 1600, 1000},
       Frames::assumedFrame,
       {210, 116, 1180, 800},
       {420, 216, 760, 600}},
      {"2560 × 1415 beside another",
       {1920, 25, 2560, 1415},
       Frames::assumedFrame,
       {2610, 348.5, 1180, 800},
       {2820, 448.5, 760, 600}},
      {"800 × 600: the minimum does not fit",
       {0, 0, 800, 600},
       Frames::assumedFrame,
       {8, 40, 900, 560},
       {20, 40, 760, 552}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const ScreenRect app = Frames::app(row.area, row.frame);
    EXPECT_EQ(app, row.app);
    EXPECT_EQ(Frames::compact(row.area, row.frame), row.compact);
    // The title bar is on screen, and the window inside the area wherever its minimum fits.
    EXPECT_GE(app.x - row.frame.left, row.area.x);
    EXPECT_GE(app.y - row.frame.top, row.area.y);
    // On 800 × 600 the minimum width with its frame is 916, more than the area has, so the right
    // and bottom edges aren't checked there. The left and top checks above hold for every row.
    if (row.area.width >= Frames::appMinimumWidth + row.frame.left + row.frame.right &&
        row.area.height >= Frames::appMinimumHeight + row.frame.top + row.frame.bottom) {
      EXPECT_LE(app.x + app.width + row.frame.right, row.area.x + row.area.width);
      EXPECT_LE(app.y + app.height + row.frame.bottom, row.area.y + row.area.height);
    }
  }
}

// Notes each choice together with what the defaults held at that moment, which lets a test prove
// that storing came before applying. It keeps a reference to the defaults, so they must outlive
// it.
struct RecordingApplier final : AppIconApplier {
  explicit RecordingApplier(const UserDefaults& defaults) : defaults(defaults) {}
  void apply(AppIconChoice choice) override {
    applied.push_back(choice);
    storedWhenApplied.push_back(defaults.string(appIconChoiceKey));
  }
  const UserDefaults& defaults;
  std::vector<AppIconChoice> applied;
  // Parallel to applied; an entry is empty where nothing was stored yet.
  std::vector<std::optional<std::string>> storedWhenApplied;
};

// The stored choice is read when the model is made, so the test makes a second model after writing
// "dark". With nothing stored the choice is automatic.
TEST(WelcomeStepModelTest, OpensOnTheStoredChoiceAndStoresThenAppliesANewOne) {
  InMemoryUserDefaults defaults;
  RecordingApplier applier(defaults);
  EXPECT_EQ(WelcomeStepModel(defaults, applier).iconChoice(), AppIconChoice::automatic);
  defaults.setString(appIconChoiceKey, "dark");
  WelcomeStepModel welcome(defaults, applier);
  EXPECT_EQ(welcome.iconChoice(), AppIconChoice::dark);

  // Choosing what is already chosen applies nothing.
  welcome.choose(AppIconChoice::dark);
  EXPECT_TRUE(applier.applied.empty());

  welcome.choose(AppIconChoice::light);
  EXPECT_EQ(welcome.iconChoice(), AppIconChoice::light);
  EXPECT_THAT(applier.applied, ElementsAre(AppIconChoice::light));
  // Had the choice been applied first, this would still hold "dark".
  EXPECT_THAT(applier.storedWhenApplied, ElementsAre(std::optional<std::string>("light")));
}

// The switch alone decides the box: a warning about the keyring when on, a plain callout when off.
// The warning is compared in full, so a change of its wording has to be made here too, while the
// subtitle is held only to its last sentence.
TEST(ConsentStepTest, TheBoxFollowsTheVaultSwitch) {
  const auto on = ConsentStep::box(true);
  EXPECT_EQ(on.kind, ConsentStep::Box::Kind::warningBox);
  EXPECT_EQ(on.title, "One-time keyring unlock");
  EXPECT_EQ(on.text,
            "The first time Varno reads a secret, your system may ask you to unlock your "
            "keyring. The API keys and tokens in the servers Varno imports from your agents are "
            "moved there; Varno reads only those and the secrets you add yourself.");
  EXPECT_EQ(on.symbol, "key.fill");

  const auto off = ConsentStep::box(false);
  EXPECT_EQ(off.kind, ConsentStep::Box::Kind::callout);
  EXPECT_EQ(off.symbol, "lock.slash");
  EXPECT_EQ(off.color, OnboardingColor::secondary);
  EXPECT_TRUE(
      ConsentStep::subtitle.ends_with("Your keyring is only used if you choose the Vault."));
}

}  // namespace
}  // namespace varno
