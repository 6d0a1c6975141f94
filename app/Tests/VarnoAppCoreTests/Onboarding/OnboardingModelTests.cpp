/*
 * Checks the model behind onboarding: its steps, the snapshot and scan, the default selections,
 * the clash check, the import and the vault switch. The fixture supplies fakes on which a test
 * sets results, failures and hooks, and whose recorded calls it reads afterwards. Tests of the
 * import scan first, because the scan fills the selections that beginIngest and runIngest work on.
 * These operations are finished when the call returns, so what happens in between is seen through
 * field observers and the fakes' hooks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Onboarding/OnboardingFakes.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace varno {
namespace {

using Phase = OnboardingModel::Phase;
using Field = OnboardingModel::Field;
using testing::FakeOnboardingClients;
using testing::finding;
using testing::OnboardingModelTest;

// The values -1 and 5 lie just outside the range and give no step, instead of being moved to the
// nearest one.
TEST(OnboardingStepTest, MadeFromAnIntegerOnlyWithinTheFiveSteps) {
  const std::pair<int, std::optional<OnboardingStep>> cases[] = {
      {-1, std::nullopt},          {0, OnboardingStep::welcome}, {1, OnboardingStep::scan},
      {3, OnboardingStep::review}, {4, OnboardingStep::finish},  {5, std::nullopt},
  };
  for (const auto& [value, step] : cases) EXPECT_EQ(onboardingStep(value), step) << value;
  EXPECT_LT(OnboardingStep::scan, OnboardingStep::review);
}

// The text is part of an error's identity, and an error with empty text is still an error and not
// idle.
TEST(OnboardingPhaseTest, ErrorsAreEqualOnlyWithTheSameText) {
  EXPECT_EQ(Phase::error("a"), Phase::error("a"));
  EXPECT_NE(Phase::error("a"), Phase::error("b"));
  EXPECT_NE(Phase::idle(), Phase::done());
  EXPECT_NE(Phase::error(""), Phase::idle());
}

// An index outside the steps is treated like a missing one and opens on welcome.
TEST_F(OnboardingModelTest, StartsOnTheGivenStepOrWelcomeWithTheVaultSwitch) {
  const std::pair<std::optional<int>, OnboardingStep> cases[] = {
      {std::nullopt, OnboardingStep::welcome},
      {5, OnboardingStep::welcome},
      {-1, OnboardingStep::welcome},
      {3, OnboardingStep::review},
  };
  for (const auto& [index, step] : cases) EXPECT_EQ(makeModel(index).step(), step);

  auto& model = makeModel();
  EXPECT_FALSE(model.enableVault());
  EXPECT_EQ(model.phase(), Phase::idle());
  EXPECT_EQ(model.ingestProgress(), 0);
  EXPECT_EQ(model.ingestStatus(), "");
  EXPECT_FALSE(model.scan());
  EXPECT_FALSE(model.ingestReport());

  // The switch is read from the defaults when a model is made, so the change shows only in a new
  // one.
  defaults_.setBoolean(VaultFeature::enabledKey, true);
  EXPECT_TRUE(makeModel().enableVault());
}

// The returned bool says whether to animate, not whether the step moved: with reduced motion
// advance returns false and still goes on to consent. At either end the result is false as well,
// and there the step stays.
TEST_F(OnboardingModelTest, StepsMoveOneAtATimeAndAnimateUnlessMotionIsReduced) {
  auto& model = makeModel();
  int published = 0;
  model.addObserver(Field::step, [&] { ++published; });

  EXPECT_FALSE(model.goBack());
  EXPECT_EQ(model.step(), OnboardingStep::welcome);
  EXPECT_TRUE(model.advance());
  EXPECT_EQ(model.step(), OnboardingStep::scan);
  model.setReduceMotion(true);
  EXPECT_FALSE(model.advance());
  EXPECT_EQ(model.step(), OnboardingStep::consent);
  model.advance();
  model.advance();
  EXPECT_FALSE(model.advance());
  EXPECT_EQ(model.step(), OnboardingStep::finish);
  // The four moves from welcome to finish; the calls at the two ends publish nothing.
  EXPECT_EQ(published, 4);
}

TEST_F(OnboardingModelTest, ScanChoosesInstalledUnwiredClientsExistingRulesAndCustomSkills) {
  useUsualScan();
  // Position 3 of the usual report is Cursor, so useUsualScan has to fill the report before this
  // line.
  clients_.report.findings[3].configProblem = testing::problem("mcp.json", "/h/.cursor/mcp.json");
  auto& model = makeModel();
  std::vector<Phase> phases;
  model.addObserver(Field::phase, [&] { phases.push_back(model.phase()); });

  model.captureOriginalThenScan();

  EXPECT_EQ(snapshot_.captures, 1);
  // The phase is read inside the observer, so it is already the new one when observers are called.
  EXPECT_THAT(phases, ElementsAre(Phase::scanning(), Phase::idle()));
  ASSERT_TRUE(model.scan());
  EXPECT_EQ(*model.scan(), clients_.report);
  // Claude is wired, the others are not installed; the unreadable Cursor is chosen.
  EXPECT_THAT(model.selectedAgentIDs(), UnorderedElementsAre("ClaudeCode", "Cursor", "Windsurf"));
  EXPECT_THAT(model.selectedRuleTargetIDs(), UnorderedElementsAre("Codex", "ClaudeCode"));
  EXPECT_THAT(model.selectedSkillPaths(),
              UnorderedElementsAre("/h/.claude/skills/lint", "/h/.codex/skills/deploy.md"));
  ASSERT_TRUE(model.contentScan());
  EXPECT_EQ(model.contentScan()->rules, content_.rules);
  EXPECT_EQ(model.contentScan()->skills, content_.skills);
}

// A scan replaces the selections whatever the user made of them, an emptied one included.
TEST_F(OnboardingModelTest, ASecondScanBringsBackTheDefaultSelections) {
  useUsualScan();
  auto& model = makeModel();
  model.captureOriginalThenScan();
  model.setSelectedAgentIDs({"Claude"});
  model.setSelectedRuleTargetIDs({});
  model.setSelectedSkillPaths({});

  model.captureOriginalThenScan();

  EXPECT_THAT(model.selectedAgentIDs(), UnorderedElementsAre("ClaudeCode", "Cursor", "Windsurf"));
  EXPECT_EQ(model.selectedRuleTargetIDs().size(), 2u);
  EXPECT_EQ(model.selectedSkillPaths().size(), 2u);
}

// The snapshot comes first and its failure stops the operation, so the count of scans stays at the
// one made before. The model puts its own words before the text of the failure.
TEST_F(OnboardingModelTest, AFailingSnapshotEndsInItsErrorAndScansNothing) {
  useUsualScan();
  auto& model = makeModel();
  model.captureOriginalThenScan();
  model.setSelectedAgentIDs({"Cursor"});
  snapshot_.failure = "Couldn't write manifest.json: Permission denied";

  model.captureOriginalThenScan();

  EXPECT_EQ(model.phase(),
            Phase::error("Couldn't back up your current setup: Couldn't write manifest.json: "
                         "Permission denied"));
  EXPECT_EQ(clients_.scans, 1);
  // The findings of the earlier scan are dropped, which leaves the model without a scan result.
  EXPECT_FALSE(model.scan());
  // What the earlier scan left stays until a scan replaces it.
  EXPECT_THAT(model.selectedAgentIDs(), ElementsAre("Cursor"));
  EXPECT_TRUE(model.contentScan());
}

// The import of rules and skills counts as one more part beside the clients. With three clients
// there are four parts: Claude Code starts at 0, Cursor at 0.25, Windsurf at 0.5 and the rules and
// skills at 0.75. With none, that single part takes progress from 0 to 1.
TEST_F(OnboardingModelTest, IngestStatusAndProgressFollowEachChosenClient) {
  struct Case {
    std::string name;
    std::set<std::string> chosen;
    std::vector<double> progress;
    std::vector<std::string> status;
  };
  // Quarters are exact in binary, so the doubles can be compared for equality. The 0 appears twice
  // because a value is published even when it hasn't changed.
  const Case cases[] = {
      {"no client",
       {},
       {0, 0, 1},
       {"Preparing\u2026", "Importing rules and skills\u2026", "Finishing up\u2026"}},
      {"three clients",
       {"Windsurf", "ClaudeCode", "Cursor"},
       {0, 0, 0.25, 0.5, 0.75, 1},
       {"Preparing\u2026", "Wiring Claude Code\u2026", "Wiring Cursor\u2026",
        "Wiring Windsurf\u2026", "Importing rules and skills\u2026", "Finishing up\u2026"}},
  };
  useUsualScan();
  for (const auto& test : cases) {
    auto& model = makeModel();
    model.captureOriginalThenScan();
    model.setSelectedAgentIDs(test.chosen);
    std::vector<double> progress;
    std::vector<std::string> status;
    // Added after the scan, so the lists hold only what the import publishes.
    model.addObserver(Field::ingestProgress, [&] { progress.push_back(model.ingestProgress()); });
    model.addObserver(Field::ingestStatus, [&] { status.push_back(model.ingestStatus()); });

    model.runIngest();

    EXPECT_EQ(progress, test.progress) << test.name;
    EXPECT_EQ(status, test.status) << test.name;
    EXPECT_EQ(model.phase(), Phase::done()) << test.name;
  }
}

// Warnings of the server import come first, those of rules and skills after them.
TEST_F(OnboardingModelTest, TheReportJoinsTheServerImportAndTheContentWarnings) {
  useUsualScan();
  // A client with a broken file is still chosen by default, so it reaches the import and ends up
  // in skipped instead of among the wired ones.
  clients_.report.findings[3].configProblem = testing::problem("mcp.json", "/h/.cursor/mcp.json");
  clients_.extraWarnings = {"\u2018memory\u2019 is configured differently"};
  content_.warnings = {"Skipped skill \u2018x\u2019"};
  auto& model = makeModel();
  model.captureOriginalThenScan();

  model.runIngest();

  ASSERT_TRUE(model.ingestReport());
  const auto& report = *model.ingestReport();
  EXPECT_THAT(report.importedServerNames, ElementsAre("fetch", "github", "memory"));
  EXPECT_THAT(report.wiredAgentIDs, ElementsAre("ClaudeCode", "Windsurf"));
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].agentID, "Cursor");
  EXPECT_THAT(report.warnings, ElementsAre("\u2018memory\u2019 is configured differently",
                                           "Skipped skill \u2018x\u2019"));
  ASSERT_EQ(content_.ingestCalls.size(), 1u);
  // Nothing was changed after the scan, so these are its default selections handed on.
  EXPECT_THAT(content_.ingestCalls[0].ruleTargetIDs, UnorderedElementsAre("Codex", "ClaudeCode"));
  EXPECT_EQ(content_.ingestCalls[0].skillSourcePaths.size(), 2u);
}

// The clients are wired before rules and skills are imported, so a failure in the second part
// doesn't undo the first. Only a run that succeeds replaces the report.
TEST_F(OnboardingModelTest, AFailingImportKeepsTheEarlierReport) {
  useUsualScan();
  auto& model = makeModel();
  model.captureOriginalThenScan();

  content_.ingestFailure = "The rules folder is not writable";
  model.runIngest();
  EXPECT_EQ(model.phase(), Phase::error("The rules folder is not writable"));
  EXPECT_FALSE(model.ingestReport());
  // The clients were wired all the same.
  EXPECT_THAT(clients_.wired, ElementsAre("ClaudeCode", "Cursor", "Windsurf"));

  content_.ingestFailure.reset();
  // An error doesn't block the model: the import can be run again without another scan.
  model.runIngest();
  ASSERT_TRUE(model.ingestReport());
  // A copy, so that later runs are compared with the report as it was now.
  const auto first = *model.ingestReport();

  content_.ingestFailure = "again";
  model.runIngest();
  EXPECT_EQ(model.phase(), Phase::error("again"));
  EXPECT_EQ(model.ingestReport(), first);

  content_.ingestFailure.reset();
  // A failure among the clients ends the run before rules and skills are reached, so this count
  // must not change.
  const auto contentRuns = content_.ingestCalls.size();
  clients_.ingestFailure =
      "Native router not installed at ~/.agent/bin/quorl-mcp-router \u2014 "
      "build & install it first.";
  model.runIngest();
  EXPECT_EQ(model.phase(), Phase::error(*clients_.ingestFailure));
  EXPECT_EQ(content_.ingestCalls.size(), contentRuns);
  EXPECT_EQ(model.ingestReport(), first);
}

// A clash check starts the resolutions afresh: the entry for "/old/path" disappears and the
// earlier overwrite becomes keepBoth. Nothing is imported until runIngest is called.
TEST_F(OnboardingModelTest, ClashesStopForAChoiceWithEveryResolutionKeepBoth) {
  useUsualScan();
  content_.clashingStems = {{"/h/.claude/skills/lint", "lint"},
                            {"/h/.codex/skills/deploy.md", "deploy"}};
  auto& model = makeModel();
  model.captureOriginalThenScan();
  model.setSkillResolutions({{"/old/path", SkillConflictResolution::skip},
                             {"/h/.claude/skills/lint", SkillConflictResolution::overwrite}});

  model.beginIngest();

  EXPECT_EQ(model.phase(), Phase::resolvingConflicts());
  EXPECT_EQ(model.skillConflicts().size(), 2u);
  EXPECT_EQ(model.skillResolutions(),
            (std::map<std::string, SkillConflictResolution>{
                {"/h/.claude/skills/lint", SkillConflictResolution::keepBoth},
                {"/h/.codex/skills/deploy.md", SkillConflictResolution::keepBoth}}));
  EXPECT_TRUE(clients_.ingestCalls.empty());
  EXPECT_TRUE(content_.ingestCalls.empty());

  // The user's choices reach the import.
  model.setSkillResolutions({{"/h/.claude/skills/lint", SkillConflictResolution::skip}});
  // runIngest imports with the resolutions as they stand and doesn't go back to the choice,
  // although the clashes still exist.
  model.runIngest();
  ASSERT_EQ(content_.ingestCalls.size(), 1u);
  EXPECT_EQ(content_.ingestCalls[0].resolutions.at("/h/.claude/skills/lint"),
            SkillConflictResolution::skip);
}

TEST_F(OnboardingModelTest, WithoutClashesTheImportRunsAtOnceAndEarlierClashesStay) {
  useUsualScan();
  content_.clashingStems = {{"/h/.claude/skills/lint", "lint"}};
  auto& model = makeModel();
  model.captureOriginalThenScan();
  model.beginIngest();
  ASSERT_EQ(model.skillConflicts().size(), 1u);

  // Leaves out the one skill that clashes, so the second check finds nothing and beginIngest goes
  // on to the import by itself.
  model.setSelectedSkillPaths({"/h/.codex/skills/deploy.md"});
  model.beginIngest();

  EXPECT_EQ(model.phase(), Phase::done());
  EXPECT_EQ(clients_.ingestCalls.size(), 1u);
  // Still the lint clash of the first check; a check without clashes doesn't clear the list or its
  // resolutions. What counts as the outcome is the phase.
  EXPECT_EQ(model.skillConflicts().size(), 1u);
  EXPECT_EQ(model.skillResolutions().size(), 1u);
}

// Calls the model from inside its own work, first during a scan and then during an import. The
// counts show that the nested calls did nothing, neither at once nor afterwards.
TEST_F(OnboardingModelTest, OperationsStartedWhileBusyAreIgnored) {
  useUsualScan();
  auto& model = makeModel();
  clients_.duringScan = [&] {
    model.captureOriginalThenScan();
    model.beginIngest();
    model.runIngest();
  };
  model.captureOriginalThenScan();
  EXPECT_EQ(clients_.scans, 1);
  EXPECT_EQ(content_.conflictChecks, 0);
  EXPECT_TRUE(clients_.ingestCalls.empty());

  int nested = 0;
  // This covers the last progress value too: the model is still busy while it publishes 1, or the
  // nested runIngest would import a second time.
  model.addObserver(Field::ingestProgress, [&] {
    ++nested;
    model.runIngest();
    model.captureOriginalThenScan();
  });
  model.runIngest();
  EXPECT_EQ(clients_.ingestCalls.size(), 1u);
  EXPECT_EQ(clients_.scans, 1);
  EXPECT_EQ(model.phase(), Phase::done());
  // Without this the test would pass even if the observer had never been called.
  EXPECT_GT(nested, 0);
}

// The clients are handed a callback that may live longer than the model. There is nothing to
// compare afterwards; the test passes if the late call returns without touching the model.
TEST_F(OnboardingModelTest, AProgressReportAfterTheModelIsGoneDoesNothing) {
  useUsualScan();
  auto& model = makeModel();
  model.captureOriginalThenScan();
  model.runIngest();
  // Copied out of the fake so that it can be called once the model has been destroyed.
  const auto progress = clients_.lastProgress;
  model_.reset();
  progress(0, 3, "Cursor");  // would write freed memory without the guard
}

// Setting the switch starts nothing; only commitVaultChoice does, and only when the switch is on.
// Committing it off stores false and leaves a running broker alone.
TEST_F(OnboardingModelTest, CommittingTheVaultStoresTheSwitchAndStartsTheBrokerOnlyWhenOn) {
  auto& model = makeModel();
  brokerRunning_ = true;  // started by an earlier choice
  model.setEnableVault(true);
  model.setEnableVault(false);
  model.commitVaultChoice();
  EXPECT_EQ(defaults_.boolean(VaultFeature::enabledKey), false);
  EXPECT_EQ(brokerStarts_, 0);
  EXPECT_TRUE(brokerRunning_);

  model.setEnableVault(true);
  // The start is asked for although brokerRunning_ is already true, so the model doesn't check for
  // a running broker first.
  model.commitVaultChoice();
  EXPECT_EQ(defaults_.boolean(VaultFeature::enabledKey), true);
  EXPECT_EQ(brokerStarts_, 1);
}

}  // namespace
}  // namespace varno
