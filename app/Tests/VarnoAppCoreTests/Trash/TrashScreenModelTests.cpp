/*
 * Runs the Trash screen's model against real trash records on disk and checks what it shows, what
 * it removes and when it tells its observers. Items go in through the trash manager under an
 * adjustable clock, the manual dispatcher delivers the queued work, and the model then turns the
 * records into rows, newest first. Defaults supply the retention and the app model supplies the
 * section and search text. Because delivery is manual, a test that trashes, restores or deletes
 * must run the dispatcher before it reads the rows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Trash/ManagerTrashRestorer.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "ViewModels/Trash/TrashScreenModel.hpp"

namespace fs = std::filesystem;
using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace varno {
namespace {

// Falls on a whole second, so ages subtracted from it are exact and floor<seconds> in the tests
// below rounds nothing away.
const system_clock::time_point kNow = sys_days{year{2026} / 6 / 15} + hours{12};

// The Trash screen's model over a real trash in a temporary home, restoring through real
// managers, with a fixed clock (records are stamped with it too) and a manual dispatcher.
class TrashScreenModelTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    servers_ = std::make_unique<MCPServerManager>(home_, guard_, defaults_, dispatcher_);
    skills_ = std::make_unique<AgentSkillManager>(home_, guard_);
    rules_ = std::make_unique<SystemRuleManager>(home_, guard_);
    restorer_ = std::make_unique<ManagerTrashRestorer>(*servers_, *skills_, *rules_);
    // The lambda reads clock_ at each call rather than copying it, which lets trashItem() backdate
    // one record and then put the time back. The screen below gets kNow itself, so its idea of now
    // never moves with that.
    trash_ = std::make_unique<TrashManager>(home_ / ".agent/.trash", dispatcher_, *restorer_,
                                            [this] { return clock_; });
    screen_ = std::make_unique<TrashScreenModel>(app_, *trash_, defaults_, [] { return kNow; });
    // Delivers whatever construction queued, so each test starts from a settled list.
    dispatcher_.runPending();
  }

  // Puts an item in the trash as deleted `ago` before now and gives its id.
  std::string trashItem(TrashKind kind, const std::string& name, system_clock::duration ago) {
    // The record takes its deletion time from this clock: with hours(2) it is stamped 10:00 while
    // the screen still reads 12:00.
    clock_ = kNow - ago;
    switch (kind) {
      case TrashKind::server: {
        ServerEntry entry;
        entry.command = "npx";
        // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot be used in
        // a function that returns a string.
        EXPECT_TRUE(trash_->trash(kind, name, ServerPayload{name, entry}));
        break;
      }
      case TrashKind::skill:
        EXPECT_TRUE(trash_->trash(kind, name, SkillPayload{name + ".md", "# " + name}));
        break;
      case TrashKind::rule:
        EXPECT_TRUE(trash_->trash(kind, name, RulePayload{name + ".md", "# " + name, true, true}));
        break;
    }
    // Put back before anything else is trashed, so a direct trash_->trash() call in a test is
    // stamped kNow.
    clock_ = kNow;
    dispatcher_.runPending();
    // Looks the id up by name and takes the first match, so names must be unique within a test. If
    // there is no match, the test is marked failed and the id is empty.
    for (const auto& item : trash_->items()) {
      if (item.name == name) return item.id;
    }
    ADD_FAILURE() << "no record of " << name;
    return {};
  }

  std::vector<std::string> visibleNames() {
    // Changes to the trash reach the rows through the dispatcher, so reading without this could
    // give the list from before the last action.
    dispatcher_.runPending();
    std::vector<std::string> names;
    for (const auto& row : screen_->rows()) names.push_back(row.name);
    return names;
  }

  void setRetention(std::int64_t days) {
    // Goes through the observable wrapper, not storage_ directly, so the screen hears of the
    // change at once, without a dispatcher run.
    defaults_.setInteger(TrashManager::retentionDaysKey, days);
  }

  // Declaration order matters from here down: each object refers to ones above it, and destruction
  // runs in reverse, so the screen goes before the trash, and the trash before its restorer and
  // the managers.
  InMemoryUserDefaults storage_;
  ObservableUserDefaults defaults_{storage_};
  ManualDispatcher dispatcher_;
  AppModel app_{defaults_};
  SelfWriteGuard guard_;
  system_clock::time_point clock_ = kNow;
  std::unique_ptr<MCPServerManager> servers_;
  std::unique_ptr<AgentSkillManager> skills_;
  std::unique_ptr<SystemRuleManager> rules_;
  std::unique_ptr<ManagerTrashRestorer> restorer_;
  std::unique_ptr<TrashManager> trash_;
  std::unique_ptr<TrashScreenModel> screen_;
};

TEST_F(TrashScreenModelTest, HeadingCountsEveryItemWithItsPlural) {
  EXPECT_TRUE(screen_->showsEmptyState());
  trashItem(TrashKind::server, "alpha", hours(1));
  EXPECT_FALSE(screen_->showsEmptyState());
  EXPECT_EQ(screen_->countText(), "1 item in Trash");
  trashItem(TrashKind::skill, "beta", hours(2));
  EXPECT_EQ(screen_->countText(), "2 items in Trash");
  // A search that matches nothing keeps the count of all items above an empty list.
  app_.setCurrentSection(AppSection::trash);
  app_.setSearchText("zzz");
  EXPECT_THAT(visibleNames(), IsEmpty());
  // The empty state depends on the items in the trash, not on the rows left by the search.
  EXPECT_FALSE(screen_->showsEmptyState());
  EXPECT_EQ(screen_->countText(), "2 items in Trash");
}

TEST_F(TrashScreenModelTest, RowsSayWhenEachItemWasDeletedAndWhenItGoes) {
  struct Case {
    std::int64_t retention;
    system_clock::duration ago;
    const char* retentionLine;
    const char* subtitle;
  };
  // Both spans are cut down to whole units. With 23 days kept and 2 hours gone, 22 days 22 hours
  // remain, giving 3 weeks; with 1 day kept and 30 seconds gone, 23:59:30 remains, giving 23
  // hours. At exactly 7 of 7 days nothing remains, which already reads as purging soon. Zero and
  // negative retention both mean kept.
  const Case cases[] = {
      {23, hours(2), "Items are removed 23 days after deletion.",
       "Server \u00B7 deleted 2 hours ago \u00B7 purges in 3 weeks"},
      {1, seconds(30), "Items are removed 1 days after deletion.",
       "Server \u00B7 deleted 30 seconds ago \u00B7 purges in 23 hours"},
      {7, days(8), "Items are removed 7 days after deletion.",
       "Server \u00B7 deleted 1 week ago \u00B7 purging soon"},
      {7, days(7), "Items are removed 7 days after deletion.",
       "Server \u00B7 deleted 1 week ago \u00B7 purging soon"},
      {0, days(400), "Items are kept until you remove them.",
       "Server \u00B7 deleted 1 year ago \u00B7 kept until you remove it"},
      {-3, minutes(5), "Items are kept until you remove them.",
       "Server \u00B7 deleted 5 minutes ago \u00B7 kept until you remove it"},
  };
  trashItem(TrashKind::server, "alpha", hours(0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subtitle);
    setRetention(c.retention);
    // A copy: only its deletedAt is altered, so one stored record serves every case and the trash
    // itself stays as it was.
    auto item = trash_->items().front();
    item.deletedAt = floor<seconds>(kNow - c.ago);
    EXPECT_EQ(screen_->retentionDescription(), c.retentionLine);
    EXPECT_EQ(screen_->subtitle(item), c.subtitle);
  }
  // An item a newer one took the place of says so.
  setRetention(23);
  auto replaced = trash_->items().front();
  replaced.deletedAt = floor<seconds>(kNow - hours(2));
  replaced.replaced = true;
  EXPECT_EQ(screen_->subtitle(replaced),
            "Server \u00B7 replaced 2 hours ago \u00B7 purges in 3 weeks");
  // What the application kept for the user says why.
  auto kept = replaced;
  // The replaced flag is still set on this copy, so the expected text also shows that a note takes
  // precedence over it.
  kept.note = "edited in ~/.claude/skills/notes";
  EXPECT_EQ(
      screen_->subtitle(kept),
      "Server \u00B7 edited in ~/.claude/skills/notes \u00B7 kept 2 hours ago \u00B7 purges in "
      "3 weeks");
}

TEST_F(TrashScreenModelTest, RowsCarryTheKindsLabelSymbolAndRestoreHelp) {
  // Trashed oldest first, the reverse of the order expected in the rows, so insertion order alone
  // could not pass.
  trashItem(TrashKind::rule, "style", hours(3));
  trashItem(TrashKind::skill, "deploy", hours(2));
  trashItem(TrashKind::server, "github", hours(1));
  dispatcher_.runPending();
  const auto rows = screen_->rows();
  // Fatal, since the indexing below would run past the end of a shorter list.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "github");
  EXPECT_EQ(rows[0].symbol, "server.rack");
  EXPECT_EQ(rows[0].restoreHelp, "Restore this server");
  EXPECT_EQ(rows[1].symbol, "lightbulb");
  EXPECT_EQ(rows[1].restoreHelp, "Restore this skill");
  EXPECT_EQ(rows[2].symbol, "doc.text");
  EXPECT_EQ(rows[2].restoreHelp, "Restore this rule");
  EXPECT_EQ(rows[2].subtitle.substr(0, 4), "Rule");
}

TEST_F(TrashScreenModelTest, SearchMatchesNamesAndKindLabels) {
  trashItem(TrashKind::rule, "style guide", hours(4));
  trashItem(TrashKind::skill, "deploy", hours(3));
  trashItem(TrashKind::server, "ruler", hours(2));
  trashItem(TrashKind::skill, "Release Notes", hours(1));
  app_.setCurrentSection(AppSection::trash);
  struct Case {
    const char* search;
    std::vector<std::string> names;
  };
  // A search hits on the name or the kind label, ignoring case: "rule" finds "ruler", a server, by
  // name and "style guide" by its label. Spaces and tabs alone count as no search, but a newline
  // is a needle that matches nothing. " notes" matches inside "Release Notes", while " deploy"
  // fails because that name has no space before it.
  const Case cases[] = {
      {"", {"Release Notes", "ruler", "deploy", "style guide"}},
      {"   \t ", {"Release Notes", "ruler", "deploy", "style guide"}},
      {"skill", {"Release Notes", "deploy"}},
      {"rule", {"ruler", "style guide"}},
      {"NOTES", {"Release Notes"}},
      // Untrimmed once it holds more than spaces: the leading space is part of the needle.
      {" notes", {"Release Notes"}},
      {" deploy", {}},
      {"\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    app_.setSearchText(c.search);
    EXPECT_THAT(visibleNames(), ElementsAreArray(c.names));
  }
}

TEST_F(TrashScreenModelTest, ShowingPurgesOnlyWhatTheRetentionLetGo) {
  trashItem(TrashKind::server, "old", days(8));
  trashItem(TrashKind::server, "recent", days(2));
  // Zero turns purging off, so the 8-day-old item survives the first showing. Under 7 days the
  // second showing takes it and leaves the 2-day-old one.
  setRetention(0);
  screen_->appeared();
  EXPECT_THAT(visibleNames(), ElementsAre("recent", "old"));
  setRetention(7);
  screen_->appeared();
  EXPECT_THAT(visibleNames(), ElementsAre("recent"));
}

TEST_F(TrashScreenModelTest, RestoreAndDeleteNowTakeTheRowOutOnlyWhenTheyWorked) {
  const auto server = trashItem(TrashKind::server, "github", hours(1));
  // A payload no manager can take back.
  ASSERT_TRUE(trash_->trash(TrashKind::server, "broken", std::string_view("not a payload")));
  dispatcher_.runPending();
  std::string broken;
  // This record was trashed directly, without trashItem(), so its id has to be looked up. Stamped
  // kNow, it is the newest and heads the lists below.
  for (const auto& item : trash_->items()) {
    if (item.name == "broken") broken = item.id;
  }
  // A record copied in under another file name: its id names no file, so nothing is removed.
  const auto stray = trashItem(TrashKind::skill, "stray", hours(2));
  fs::rename(home_ / ".agent/.trash" / (stray + ".json"), home_ / ".agent/.trash/copy.json");

  screen_->restore(broken);
  EXPECT_THAT(visibleNames(), ElementsAre("broken", "github", "stray"));
  // Uses the id from before the rename, so no file answers to it and the row must stay.
  screen_->deleteNow(stray);
  EXPECT_THAT(visibleNames(), ElementsAre("broken", "github", "stray"));

  screen_->restore(server);
  EXPECT_THAT(visibleNames(), ElementsAre("broken", "stray"));
  // Reloads the servers to show that the restore really gave the entry back, not just that the row
  // went.
  servers_->loadServers();
  dispatcher_.runPending();
  ASSERT_EQ(servers_->servers().size(), 1u);
  EXPECT_EQ(servers_->servers().front().name, "github");

  screen_->deleteNow(broken);
  EXPECT_THAT(visibleNames(), ElementsAre("stray"));
  // That record's row carries its file's name, which does remove it.
  ASSERT_EQ(screen_->rows().size(), 1u);
  EXPECT_EQ(screen_->rows().front().id, "copy");
  screen_->deleteNow(screen_->rows().front().id);
  EXPECT_THAT(visibleNames(), ::testing::IsEmpty());
}

TEST_F(TrashScreenModelTest, TellsItsObserversWhenTheListSearchOrRetentionChanges) {
  int changes = 0;
  const auto token = screen_->addObserver([&] { ++changes; });
  trashItem(TrashKind::server, "alpha", hours(1));
  // Only a lower bound, as the number of notifications for one trashed item is not fixed here; the
  // counter is then reset so the later counts are exact.
  EXPECT_GE(changes, 1);
  changes = 0;
  app_.setCurrentSection(AppSection::trash);
  app_.setSearchText("al");
  // Switching section and setting the search together give a single notification.
  EXPECT_EQ(changes, 1);
  setRetention(3);
  EXPECT_EQ(changes, 2);
  screen_->empty();
  dispatcher_.runPending();
  EXPECT_EQ(changes, 3);
  EXPECT_TRUE(screen_->showsEmptyState());
  // The observer holds a reference to the local counter, and screen_ outlives this test body, so
  // it must be removed before returning.
  screen_->removeObserver(token);
}

// While the section is shown, "deleted 1 second ago" moves on with the clock; the observers hear
// of it only when a text changed, and not at all once the section is gone.
TEST_F(TrashScreenModelTest, RelativeTimesFollowTheClockWhileShown) {
  system_clock::time_point now = kNow;
  // A separate screen with a movable clock, since the fixture's is fixed at kNow. It holds a
  // reference to now, which is declared first so that it outlives the screen.
  TrashScreenModel screen(app_, *trash_, defaults_, [&now] { return now; });
  trashItem(TrashKind::server, "alpha", seconds(1));
  int changes = 0;
  const auto token = screen.addObserver([&] { ++changes; });
  const auto subtitle = [&] { return screen.rows().front().subtitle; };
  EXPECT_THAT(subtitle(), ::testing::HasSubstr("deleted 1 second ago"));

  screen.setFollowsClock(true);
  now += seconds(1);
  // Two clocks have to move: now decides the text, and the dispatcher's time fires the tick that
  // compares it.
  dispatcher_.advance(seconds(1));
  EXPECT_EQ(changes, 1);
  EXPECT_THAT(subtitle(), ::testing::HasSubstr("deleted 2 seconds ago"));

  // The tick reads the clock instead of counting seconds, so one second of dispatcher time is
  // enough to show a two-hour jump. The age is then 2 hours 2 seconds, and one more second leaves
  // the text at "2 hours ago".
  now += hours(2);
  dispatcher_.advance(seconds(1));
  EXPECT_EQ(changes, 2);
  now += seconds(1);
  dispatcher_.advance(seconds(1));
  EXPECT_EQ(changes, 2) << "\"2 hours ago\" did not change";

  screen.setFollowsClock(false);
  // The text would now read 7 hours, so an unchanged count shows that ticking stopped, not that
  // there was nothing to tell.
  now += hours(5);
  dispatcher_.advance(seconds(5));
  EXPECT_EQ(changes, 2);
  screen.removeObserver(token);
}

}  // namespace
}  // namespace varno
