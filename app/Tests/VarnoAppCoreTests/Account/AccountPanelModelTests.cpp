/*
 * Checks the texts, counts and shortcuts of the account panel, which it derives from the server,
 * skill, rule and trash managers and from the stored defaults. The fixture provides those
 * managers; the tests change them and ask the same panel again, so they also show that its answers
 * follow the current state. Observers count the change notices on the way.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Island/ShellManagersFixture.hpp"
#include "ViewModels/Account/AccountPanelModel.hpp"

using ::testing::ElementsAre;

namespace varno {
namespace {

using Row = AccountPanelModel::StatRow;

class AccountPanelModelTest : public testing::ShellManagersTest {
 protected:
  // The wiring comes through a callback, so assigning wiring_ changes the panel's next answer
  // without building a new panel.
  AccountPanelModel::Sources sources() {
    return {servers_, skills_, rules_, trash_, [this] { return wiring_; }};
  }

  WiringTally wiring_;
};

TEST(WiringTally, OnlyWiredStatusesCountAndAMissingOneIsNotWired) {
  std::vector<ClientProfile> profiles(3);
  profiles[0].id = "a";
  profiles[1].id = "b";
  profiles[2].id = "c";
  EXPECT_EQ(WiringTally::of(profiles, {}), (WiringTally{0, 3}));
  // Only "a" counts: "b" has another status, "c" has none, and "gone" is wired but is not among
  // the profiles. That makes 1 of 3.
  EXPECT_EQ(WiringTally::of(profiles, {{"a", WiringStatus::wired},
                                       {"b", WiringStatus::other},
                                       {"gone", WiringStatus::wired}}),
            (WiringTally{1, 3}));
  // Pins the size of the full client list, so adding or removing a client profile means changing
  // this number.
  EXPECT_EQ(WiringTally::of(ClientProfile::all(), {}), (WiringTally{0, 7}));
}

TEST_F(AccountPanelModelTest, StatusLineAndDotFollowTheWiredClients) {
  AccountPanelModel panel(app_, defaults_, sources());
  struct Case {
    WiringTally wiring;
    std::string status;
    StatusDot dot;
    std::string clients;
  };
  // The dot is yellow when there are clients but none is wired, green from the first wired one,
  // and secondary when there are no clients. In that last case the status line drops its count
  // while the row still says 0/0.
  const std::vector<Case> cases{
      {{0, 7}, "Router active \u00B7 0 of 7 wired", StatusDot::yellow, "0/7 wired"},
      {{1, 7}, "Router active \u00B7 1 of 7 wired", StatusDot::green, "1/7 wired"},
      {{0, 0}, "Router active", StatusDot::secondary, "0/0 wired"},
  };
  for (const auto& [wiring, status, dot, clients] : cases) {
    wiring_ = wiring;
    EXPECT_EQ(panel.statusText(), status);
    EXPECT_EQ(panel.statusDot(), dot) << status;
    EXPECT_EQ(panel.statRows().at(1), (Row{"Clients", clients, std::nullopt}));
  }
}

TEST_F(AccountPanelModelTest, TokenFigures) {
  // Figures below 1000 are shown exactly, larger ones in thousands with one decimal: 1049 is 1.049
  // thousand and shows as 1.0k, 12345 shows as 12.3k.
  const std::vector<std::pair<std::int64_t, std::string>> cases{
      {999, "~999 tokens"},     {1000, "~1.0k tokens"}, {1049, "~1.0k tokens"},
      {12345, "~12.3k tokens"}, {0, "~0 tokens"},
  };
  for (const auto& [tokens, text] : cases) {
    EXPECT_EQ(AccountPanelModel::tokensText(tokens), text) << tokens;
  }
}

TEST_F(AccountPanelModelTest, StatRowsCountTheLibraries) {
  AccountPanelModel panel(app_, defaults_, sources());
  // The order of the rows is part of the check, and the tests pick rows by position.
  EXPECT_THAT(panel.statRows(),
              ElementsAre(Row{"Servers", "0/0 active", AppSection::servers},
                          Row{"Clients", "0/0 wired", std::nullopt},
                          Row{"Skills & Rules", "0/0 active", AppSection::skills},
                          Row{"Context saved", "~0 tokens", AppSection::servers}));

  int changes = 0;
  panel.addObserver([&] { ++changes; });
  // Of the three servers "a" is routed, "b" disabled and "c" direct. A direct server still counts
  // as active, so "a" and "c" make 2/3.
  serverConfig(R"("a": {"command": "a"}, "b": {"command": "b", "disabled": true},
                  "c": {"command": "c", "exposure": "direct"})");
  // One of two skills and one of one rule are added up in a single row, again 2/3.
  skillLibrary({{"one", true}, {"two", false}});
  ruleLibrary({{"r.md", true}});
  // A lower bound of one notice per library changed; further notices are allowed.
  EXPECT_GE(changes, 3);

  // Only the enabled routed server's estimate counts as saved.
  std::int64_t saved = 0;
  // The expected figure is taken from the manager's own estimate, so the test does not depend on
  // how tokens are estimated.
  for (const auto& server : servers_.servers()) {
    if (server.name == "a") saved = server.estimatedTokens;
  }
  const auto rows = panel.statRows();
  EXPECT_EQ(rows[0].value, "2/3 active");
  EXPECT_EQ(rows[2].value, "2/3 active");
  EXPECT_EQ(panel.tokensSaved(), saved);
  EXPECT_EQ(rows[3].value, AccountPanelModel::tokensText(saved));
}

TEST_F(AccountPanelModelTest, TrashShortcutShowsWhileTheTrashHoldsSomething) {
  AccountPanelModel panel(app_, defaults_, sources());
  EXPECT_FALSE(panel.trashButtonTitle().has_value());
  trashItems(1);
  EXPECT_EQ(panel.trashButtonTitle(), "Trash: 1");
  int changes = 0;
  panel.addObserver([&] { ++changes; });
  trash_.empty();
  // Runs what emptying the trash may have queued, before the notices and the title are checked.
  dispatcher_.runPending();
  EXPECT_GE(changes, 1);
  EXPECT_FALSE(panel.trashButtonTitle().has_value());

  panel.jumpTo(AppSection::trash);
  EXPECT_EQ(app_.currentSection(), AppSection::trash);
}

TEST_F(AccountPanelModelTest, QuickSettingsAreTheSharedDefaults) {
  AccountPanelModel panel(app_, defaults_, sources());
  int changes = 0;
  panel.addObserver([&] { ++changes; });

  EXPECT_TRUE(panel.autoSyncSkills());
  panel.setAutoSyncSkills(false);
  EXPECT_EQ(storage_.boolean("AutoSyncSkills"), false);
  EXPECT_FALSE(panel.autoSyncSkills());
  // Only a stored false turns it off.
  storage_.setString("AutoSyncSkills", "no");
  // The stored value is now a string, not a boolean, so the setting reads as on again.
  EXPECT_TRUE(panel.autoSyncSkills());

  EXPECT_EQ(panel.appearance(), "system");
  int applied = 0;
  // Watches the shared defaults under the key itself, to show that setAppearance also reaches
  // observers other than the panel's.
  defaults_.addObserver("AppearanceOverride", [&] { ++applied; });
  panel.setAppearance("light");
  EXPECT_EQ(storage_.string("AppearanceOverride"), "light");
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(panel.appearance(), "light");
  // One notice for setAutoSyncSkills and one for setAppearance. The string written straight to
  // storage_ brought none.
  EXPECT_EQ(changes, 2);

  const auto segments = AccountPanelModel::appearanceSegments();
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0].title, "Auto");
  EXPECT_EQ(segments[0].value, "system");
  EXPECT_EQ(segments[2].title, "Dark");
  const auto actions = AccountPanelModel::actionRows();
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[1].title, "Send Feedback…");
  EXPECT_EQ(actions[2].title, "Check for Updates…");
}

}  // namespace
}  // namespace varno
