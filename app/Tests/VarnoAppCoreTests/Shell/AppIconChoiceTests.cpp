/*
 * Covers the choice of app icon and the turn that swaps its artwork. The choice tests send text
 * through defaults and back, with unknown values falling to automatic. The flip tests set a dark
 * flag, tell the flip that it changed and move a manual clock, so each stage of the turn can be
 * read without waiting. The flip must appear once before changes are reported to it.
 */
#include <gtest/gtest.h>

#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "ViewModels/Shell/AppIconChoice.hpp"

namespace varno {
namespace {

using namespace std::chrono_literals;

TEST(AppIconChoice, StoredValuesReadAsTheirChoiceAndAnythingElseAsAutomatic) {
  // Matching is exact, so "Dark" with a capital falls back to automatic, as do the empty text and
  // a missing value.
  const std::vector<std::pair<std::optional<std::string>, AppIconChoice>> cases{
      {std::nullopt, AppIconChoice::automatic}, {"auto", AppIconChoice::automatic},
      {"light", AppIconChoice::light},          {"dark", AppIconChoice::dark},
      {"Dark", AppIconChoice::automatic},       {"", AppIconChoice::automatic}};
  for (const auto& [stored, expected] : cases) {
    EXPECT_EQ(appIconChoiceFromStored(stored), expected) << stored.value_or("<none>");
  }
  InMemoryUserDefaults defaults;
  // A number under the key is not a choice either; it reads as automatic.
  defaults.setInteger(appIconChoiceKey, 1);
  EXPECT_EQ(currentAppIconChoice(defaults), AppIconChoice::automatic);
  for (const auto choice : allAppIconChoices) {
    setAppIconChoice(defaults, choice);
    EXPECT_EQ(defaults.string(appIconChoiceKey), std::string(rawValue(choice)));
    EXPECT_EQ(currentAppIconChoice(defaults), choice);
  }
  EXPECT_EQ(label(AppIconChoice::automatic), "System");
  // Automatic follows the system's darkness, the second argument; light and dark ignore it.
  EXPECT_TRUE(resolvedDark(AppIconChoice::automatic, true));
  EXPECT_FALSE(resolvedDark(AppIconChoice::light, true));
  EXPECT_TRUE(resolvedDark(AppIconChoice::dark, false));
}

class AppIconFlipTest : public ::testing::Test {
 protected:
  ManualDispatcher dispatcher_;
  bool dark_ = false;
  // The flip asks for the flag through this callback, so a test must change the flag before it
  // calls the flip.
  AppIconFlip flip_{dispatcher_, [this] { return dark_; }};
};

TEST_F(AppIconFlipTest, TheFirstAppearanceShowsTheArtworkAtRest) {
  dark_ = true;
  flip_.appear();
  EXPECT_EQ(flip_.shownDark(), true);
  EXPECT_EQ(flip_.flipAngle(), 0);
  EXPECT_FALSE(flip_.flipping());
  EXPECT_EQ(dispatcher_.pendingCount(), 0u);
}

TEST_F(AppIconFlipTest, AChangeTurnsTheIconAndSwapsTheArtworkEdgeOn) {
  flip_.appear();
  dark_ = true;
  flip_.resolvedChanged();
  EXPECT_EQ(flip_.flipAngle(), 90);
  EXPECT_TRUE(flip_.flipping());
  EXPECT_EQ(flip_.shownDark(), false);
  // The icon turns to 90 degrees at once but keeps the old artwork until 160 ms, when it is
  // edge-on. The way back takes 180 ms more, so the flip counts as running for 340 ms.
  dispatcher_.advance(160ms);
  EXPECT_EQ(flip_.shownDark(), true);
  EXPECT_EQ(flip_.flipAngle(), 0);
  EXPECT_TRUE(flip_.flipping());
  dispatcher_.advance(180ms);
  EXPECT_FALSE(flip_.flipping());
}

TEST_F(AppIconFlipTest, TwoChangesWithinAHalfTurnEndAtRestOnTheLatestArtwork) {
  flip_.appear();
  dark_ = true;
  flip_.resolvedChanged();
  dispatcher_.advance(100ms);
  dark_ = false;
  flip_.resolvedChanged();
  dispatcher_.advance(60ms);  // the first turn's half-way: its target is gone, nothing swaps
  EXPECT_EQ(flip_.shownDark(), false);
  EXPECT_EQ(flip_.flipAngle(), 90);
  // The second turn began at 100 ms, so its half-way point is 260 ms; one second more is well past
  // its end.
  dispatcher_.advance(1s);
  EXPECT_EQ(flip_.shownDark(), false);
  EXPECT_EQ(flip_.flipAngle(), 0);
  EXPECT_FALSE(flip_.flipping());
}

TEST_F(AppIconFlipTest, AnUnchangedArtworkDoesNotTurn) {
  flip_.appear();
  flip_.resolvedChanged();
  EXPECT_EQ(flip_.flipAngle(), 0);
  EXPECT_EQ(dispatcher_.pendingCount(), 0u);
}

}  // namespace
}  // namespace varno
