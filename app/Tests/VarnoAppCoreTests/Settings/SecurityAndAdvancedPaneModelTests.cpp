/*
 * Runs the security and advanced settings models over in-memory defaults. The security fixture
 * hands a pane three callbacks that append a word to a log, and counts the vault feature's
 * notices, so a test can read the order of vault work, the stored flags and the news from one
 * call. Tests also write to storage behind a pane's back, to tell what it reads afresh from what
 * it took when it was made. The overhead test puts a table of stored numbers through stepping and
 * reset.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Managers/Support/ObservableUserDefaults.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "ViewModels/Settings/AdvancedPaneModel.hpp"
#include "ViewModels/Settings/SecurityPaneModel.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno {
namespace {

class SecurityPaneModelTest : public ::testing::Test {
 protected:
  // The callbacks capture the fixture, so a pane built from this must not outlive the test body.
  // They log a word and do no vault work.
  SecurityPaneModel::VaultSwitch vaultSwitch() {
    return {feature_, [this] { calls_.push_back("start"); }, [this] { calls_.push_back("stop"); },
            [this] { calls_.push_back("load"); }};
  }

  // Declaration order matters: the defaults wrap the storage, the feature reads the defaults, and
  // the token's callback uses the counter above it.
  InMemoryUserDefaults storage_;
  ObservableUserDefaults defaults_{storage_};
  VaultFeature feature_{defaults_};
  std::vector<std::string> calls_;
  int featureChanges_ = 0;
  ObserverList::Token featureToken_ = feature_.didChange.add([this] { ++featureChanges_; });
};

TEST_F(SecurityPaneModelTest, OpeningThePaneStartsNothingAndShowsTheSectionsOfTheSwitch) {
  for (const bool on : {false, true}) {
    // The flag goes in before the pane is made, because a pane takes its on or off state at
    // construction and does not follow a later change.
    storage_.setBoolean("VarnoVaultEnabled", on);
    SecurityPaneModel pane(defaults_, vaultSwitch());
    EXPECT_EQ(pane.vaultEnabled(), on);
    EXPECT_EQ(pane.sectionCount(), on ? 3 : 1);
    EXPECT_EQ(pane.vaultStatus(),
              on ? SecurityPaneModel::vaultOnLine : SecurityPaneModel::vaultOffLine);
  }
  EXPECT_THAT(calls_, IsEmpty());
  EXPECT_EQ(featureChanges_, 0);
}

TEST_F(SecurityPaneModelTest, TheSwitchStoresTheFlagThenStartsAndLoadsOrStops) {
  SecurityPaneModel pane(defaults_, vaultSwitch());  // off: never onboarded, never switched
  // Switching off what is already off must not reach the stop callback.
  pane.setVaultEnabled(false);
  EXPECT_THAT(calls_, IsEmpty());

  pane.setVaultEnabled(true);
  EXPECT_EQ(storage_.boolean("VarnoVaultEnabled"), true);
  // ElementsAre checks order too: the vault has to be started before it is loaded.
  EXPECT_THAT(calls_, ElementsAre("start", "load"));
  EXPECT_EQ(pane.sectionCount(), 3);
  EXPECT_EQ(featureChanges_, 1);

  calls_.clear();
  pane.setVaultEnabled(false);
  EXPECT_EQ(storage_.boolean("VarnoVaultEnabled"), false);
  EXPECT_THAT(calls_, ElementsAre("stop"));
  EXPECT_EQ(pane.sectionCount(), 1);
  EXPECT_EQ(featureChanges_, 2);
}

TEST_F(SecurityPaneModelTest, SwitchingOnAfterTheFlagWasSetElsewhereStoresItAgainWithoutNews) {
  SecurityPaneModel pane(defaults_, vaultSwitch());
  feature_.setEnabled(true);  // the vault screen's prompt, after the pane was made
  ASSERT_EQ(featureChanges_, 1);
  // The pane still shows off, so the call below is a real change for it though the feature is
  // already on.
  EXPECT_FALSE(pane.vaultEnabled());
  // With the flag removed, finding it in storage again proves that the pane's call wrote it. The
  // notice count must stay at 1 while the vault work still runs.
  storage_.removeValue("VarnoVaultEnabled");
  storage_.setBoolean("VarnoDidOnboardV1", true);
  pane.setVaultEnabled(true);
  EXPECT_EQ(storage_.boolean("VarnoVaultEnabled"), true);
  EXPECT_EQ(featureChanges_, 1);
  EXPECT_THAT(calls_, ElementsAre("start", "load"));
}

TEST_F(SecurityPaneModelTest, AnUnknownRememberValueStaysStoredUntilAnItemIsPicked) {
  SecurityPaneModel pane(defaults_, vaultSwitch());
  std::vector<std::string> labels;
  for (const auto value : SecurityPaneModel::rememberItems()) labels.emplace_back(label(value));
  EXPECT_THAT(labels, ElementsAre("Just once", "15 minutes", "1 hour", "1 day", "This session"));
  EXPECT_EQ(pane.rememberIndex(), 0u);

  storage_.setString("VaultDefaultRemember", "1h");
  // Items count from 0, so "1h" lands on 2, after "Just once" and "15 minutes".
  EXPECT_EQ(pane.rememberIndex(), 2u);
  storage_.setString("VaultDefaultRemember", "forever");
  // An unknown value reads as "Just once", but reading must not overwrite it; the stored text
  // changes when an item is picked.
  EXPECT_EQ(pane.rememberIndex(), 0u);
  EXPECT_EQ(VaultGrantDefaults::global(defaults_), RememberDefault::once);
  EXPECT_EQ(storage_.string("VaultDefaultRemember"), "forever");
  pane.setRemember(RememberDefault::session);
  EXPECT_EQ(storage_.string("VaultDefaultRemember"), "session");
  EXPECT_EQ(pane.rememberIndex(), 4u);
}

TEST_F(SecurityPaneModelTest, UnverifiedCallersAreStrictUntilAllowed) {
  SecurityPaneModel pane(defaults_, vaultSwitch());
  EXPECT_FALSE(pane.allowUnverified());
  EXPECT_EQ(pane.unverifiedStatus(), SecurityPaneModel::strictLine);
  pane.setAllowUnverified(true);
  EXPECT_EQ(storage_.boolean("VaultBrokerAllowUnverified"), true);
  EXPECT_EQ(pane.unverifiedStatus(), SecurityPaneModel::relaxedLine);
  // Hiding the sections keeps what they hold.
  pane.setVaultEnabled(true);
  pane.setVaultEnabled(false);
  EXPECT_EQ(storage_.boolean("VaultBrokerAllowUnverified"), true);
}

TEST(AdvancedPaneModel, TheOverheadStepsWithinItsRangeAndResetsToTheDefault) {
  InMemoryUserDefaults storage;
  ObservableUserDefaults defaults(storage);
  AdvancedPaneModel pane(defaults);
  EXPECT_EQ(pane.baseTokenEstimate(), 250);
  EXPECT_FALSE(pane.canReset());

  struct Case {
    std::int64_t stored;
    std::string text;
    bool canReset;
    bool canIncrement;
    bool canDecrement;
    std::int64_t up;
    std::int64_t down;
  };
  // The step is 50 and the range 0 to 5000. From 4990 up gives 5040, held to 5000. A stored 12000
  // is shown as it is and up leaves it alone, while down gives 11950, held to 5000.
  const std::vector<Case> cases{
      {250, "250", false, true, true, 300, 200},
      {0, "0", true, true, false, 50, 0},
      {5000, "5000", true, false, true, 5000, 4950},
      {4990, "4990", true, true, true, 5000, 4940},
      {12000, "12000", true, false, true, 12000, 5000},
  };
  for (const auto& c : cases) {
    storage.setInteger("BaseTokenEstimate", c.stored);
    EXPECT_EQ(pane.valueText(), c.text);
    EXPECT_EQ(pane.canReset(), c.canReset) << c.stored;
    EXPECT_EQ(pane.canIncrement(), c.canIncrement) << c.stored;
    EXPECT_EQ(pane.canDecrement(), c.canDecrement) << c.stored;
    pane.increment();
    EXPECT_EQ(pane.baseTokenEstimate(), c.up) << c.stored;
    // The increment has changed the stored number, so it is put back to let the decrement start
    // from the same value.
    storage.setInteger("BaseTokenEstimate", c.stored);
    pane.decrement();
    EXPECT_EQ(pane.baseTokenEstimate(), c.down) << c.stored;
    pane.reset();
    EXPECT_EQ(storage.integer("BaseTokenEstimate"), 250);
    EXPECT_EQ(pane.valueText(), "250");
  }
}

}  // namespace
}  // namespace varno
