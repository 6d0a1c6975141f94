/*
 * Checks that a change below an agent home reloads the manager it concerns, and no other. The
 * routing tests call the static StoreWatcher::route with hand-made path lists and touch no files.
 * The fixture's tests change real files under a temporary home and let the watcher queue its
 * reloads on a ManualDispatcher, which runs them only when the test thread pumps it. Each reload
 * callback just records a name in reloads_, so a test starts the watcher, makes a change, pumps
 * until the expected name appears and then looks at what else was recorded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "Managers/Support/AppLog.hpp"
#include "Managers/Watching/GuardedWrite.hpp"
#include "Managers/Watching/StoreWatcher.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace varno {
namespace {

using Routing = StoreWatcher::Routing;
using Paths = std::vector<std::string>;

TEST(StoreWatcherRouting, RoutesEachManagerToItsLastMatchingPath) {
  const fs::path root = "/home/ada/.agent";
  const std::string r = root.string();
  struct Case {
    Paths paths;
    Routing expected;
  };
  // The expected fields stand in the order servers, skills, rules, trash, and an empty one means
  // that manager has nothing to reload. When several paths concern one manager the last one wins:
  // rules/a.md followed by rules/b.md gives rules/b.md.
  const std::vector<Case> cases{
      {{r + "/router_config.json"}, {r + "/router_config.json", {}, {}, {}}},
      {{r + "/trusted_mcp_domains.json"}, {r + "/trusted_mcp_domains.json", {}, {}, {}}},
      {{r + "/agent_added_servers.json"}, {r + "/agent_added_servers.json", {}, {}, {}}},
      {{r + "/mcp/schemas/github/create_issue.json"},
       {r + "/mcp/schemas/github/create_issue.json", {}, {}, {}}},
      {{r + "/mcp/schemas"}, {r + "/mcp/schemas", {}, {}, {}}},
      {{r + "/skills/x.md", r + "/rules_state.json"},
       {{}, r + "/skills/x.md", r + "/rules_state.json", {}}},
      {{r + "/skills"}, {{}, r + "/skills", {}, {}}},
      {{r + "/rules"}, {{}, {}, r + "/rules", {}}},
      {{r + "/rules/a.md", r + "/rules/b.md"}, {{}, {}, r + "/rules/b.md", {}}},
      // The trash's records, and the folder itself (made or removed).
      {{r + "/.trash/1.json"}, {{}, {}, {}, r + "/.trash/1.json"}},
      {{r + "/.trash"}, {{}, {}, {}, r + "/.trash"}},
      {{r + "/.trash-old/1.json", r + "/rules/.trash/x"}, {{}, {}, r + "/rules/.trash/x", {}}},
      // Folders that concern none of the managers.
      {{r + "/skills-rendered/x/SKILL.md", r + "/logs/router.log", r + "/bin/quorl-mcp-router",
        r + "/help/varno/app-help/manifest.json", r},
       {}},
      // The temporary files of atomic writes are not changes of their own.
      {{r + "/.router_config.json.tmp-varno-1-2-3", r + "/rules/.a.md.tmp-varno-4-5-6"}, {}},
      // Paths outside the agent home are not the store's.
      {{"/home/ada/.agent-old/rules/a.md", "/elsewhere/router_config.json"}, {}},
  };
  // The whole Routing is compared, so a path that also lands on a second manager fails the case.
  // The printed paths tell which case it was.
  for (const auto& testCase : cases) {
    EXPECT_EQ(StoreWatcher::route(root, testCase.paths), testCase.expected)
        << ::testing::PrintToString(testCase.paths);
  }
}

// Folder names count only below the root. The path /home/rules/.agent/logs/router.log contains
// "/rules/", but before the root, so it must not reload the rules.
TEST(StoreWatcherRouting, AHomeFolderNamedLikeAStoreFolderRoutesNothing) {
  for (const auto* home : {"/home/rules", "/srv/skills", "/x/mcp/schemas"}) {
    const fs::path root = fs::path(home) / ".agent";
    EXPECT_EQ(StoreWatcher::route(root, {(root / "logs/router.log").string(),
                                         (root / "skills-rendered/a").string()}),
              Routing{})
        << home;
    // A root with a trailing slash must route the same way, and the path comes back unchanged.
    // This also shows that such a home still routes its real rules folder.
    EXPECT_EQ(StoreWatcher::route(root.string() + "/", {(root / "rules/a.md").string()}).rules,
              (root / "rules/a.md").string());
  }
}

class StoreWatcherTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    agent_ = home_ / ".agent";
    fs::create_directories(agent_ / "rules");
    fs::create_directories(agent_ / "skills");
    fs::create_directories(agent_ / "mcp/schemas");
    // A store stands before the application starts: made within the file clock's tick of the
    // start, these folders would count as changed since, and reload their managers once.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The watcher gets references into this fixture, and its callbacks append a name per call, so
    // reloads_ keeps both the order and any repeats.
    watcher_ = std::make_unique<StoreWatcher>(
        agent_, dispatcher_, guard_,
        StoreWatcher::Reloads{
            [this] { reloads_.push_back("servers"); }, [this] { reloads_.push_back("skills"); },
            [this] { reloads_.push_back("rules"); }, [this] { reloads_.push_back("trash"); }});
  }
  void TearDown() override {
    // Ends the watching before the base class tears the home down, so that the cleanup is not
    // followed as a series of changes.
    watcher_.reset();
    TemporaryHomeTest::TearDown();
  }

  // Runs the main-thread work the watcher hands over until `done` holds; generous bound.
  template <typename Done>
  bool runUntil(Done done) {
    // The condition is tested before anything is pumped, so a name left over from an earlier step
    // makes this return at once. Clear reloads_ before waiting for the same manager a second time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      dispatcher_.runPending();
    }
    return true;
  }

  bool reloaded(const std::string& manager) const {
    return std::find(reloads_.begin(), reloads_.end(), manager) != reloads_.end();
  }

  // Moves the file's time a full second past its current value, so it differs from the earlier one
  // even when both writes fall within one tick of the file clock.
  static void touchLater(const fs::path& file) {
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
  }

  fs::path agent_;
  ManualDispatcher dispatcher_;
  SelfWriteGuard guard_;
  std::vector<std::string> reloads_;
  // Declared last, so it is destroyed before the dispatcher, the guard and the list that its
  // callbacks use.
  std::unique_ptr<StoreWatcher> watcher_;
};

TEST_F(StoreWatcherTest, StartsOnceAndLogs) {
  ScopedAppLogCapture capture;
  watcher_->start();
  // The second start must change nothing: ElementsAre accepts exactly one line, so a repeated log
  // entry would fail.
  watcher_->start();
  EXPECT_TRUE(watcher_->isStarted());
  EXPECT_THAT(capture.lines(), ElementsAre("StoreWatcher: watching " + agent_.string()));
}

TEST_F(StoreWatcherTest, MissingAgentHomeIsLoggedAndLeavesTheWatcherStopped) {
  // The home disappears after the watcher was constructed, so the failure has to be noticed by
  // start itself.
  fs::remove_all(agent_);
  ScopedAppLogCapture capture;
  watcher_->start();
  EXPECT_FALSE(watcher_->isStarted());
  EXPECT_THAT(capture.lines(),
              ElementsAre("StoreWatcher: failed to create FSEventStream for " + agent_.string()));
}

TEST_F(StoreWatcherTest, OutsideChangesReloadTheConcernedManagersOnTheMainThread) {
  watcher_->start();
  writeFileAtomically(agent_ / "router_config.json", "{\"mcpServers\": {}}\n");
  ASSERT_TRUE(runUntil([&] { return reloaded("servers"); }));
  // Exactly one entry is expected: the temporary file that an atomic write goes through must not
  // add a reload of its own.
  EXPECT_THAT(reloads_, ElementsAre("servers"));

  // Forgets the first reload, so the checks for servers and skills below speak only about the rule
  // file.
  reloads_.clear();
  writeFileAtomically(agent_ / "rules/a.md", "rule");
  ASSERT_TRUE(runUntil([&] { return reloaded("rules"); }));
  EXPECT_FALSE(reloaded("servers"));
  EXPECT_FALSE(reloaded("skills"));
}

// An agent that deletes through the management server writes a record into the trash folder
// (made then, when it was missing): the Trash section rereads it at once.
TEST_F(StoreWatcherTest, ARecordWrittenIntoTheTrashReloadsTheTrash) {
  watcher_->start();
  // SetUp makes no trash folder, so the watcher has to pick up one that appears while it is
  // running.
  fs::create_directories(agent_ / ".trash");
  writeFileAtomically(agent_ / ".trash/2D1A0E4C-0B1F-4A5B-9C3D-7E6F5A4B3C2D.json", "{}");
  ASSERT_TRUE(runUntil([&] { return reloaded("trash"); }));
  EXPECT_FALSE(reloaded("servers"));
  EXPECT_FALSE(reloaded("skills"));
  EXPECT_FALSE(reloaded("rules"));
}

TEST_F(StoreWatcherTest, OwnWritesDoNotReloadButALaterEditDoes) {
  watcher_->start();
  const fs::path rule = agent_ / "rules/own.md";
  // Uses the same guard the watcher was given, which is how the watcher can tell this write from
  // an outside one.
  guardedWrite(guard_, rule, [&] { writeFileAtomically(rule, "saved by the application"); });
  // An outside change made afterwards shows that the own write's events have been handled.
  writeFileAtomically(agent_ / "skills/sentinel.md", "outside");
  ASSERT_TRUE(runUntil([&] { return reloaded("skills"); }));
  EXPECT_FALSE(reloaded("rules"));

  // Having guarded one write must not silence the path for good. No clearing is needed before the
  // wait, since the check above showed that no rules reload was recorded.
  std::ofstream(rule, std::ios::app) << "\nedited in an editor";
  touchLater(rule);
  ASSERT_TRUE(runUntil([&] { return reloaded("rules"); }));
}

TEST_F(StoreWatcherTest, FoldersCreatedLaterAreWatchedToo) {
  watcher_->start();
  // Both github and nested are new, so the watch has to extend by two levels while the watcher
  // runs.
  const fs::path deep = agent_ / "mcp/schemas/github/nested";
  fs::create_directories(deep);
  writeFileAtomically(deep / "first.json", "{}");
  ASSERT_TRUE(runUntil([&] { return reloaded("servers"); }));

  // Let the first batches settle, then change a file in the new folder only.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // Runs what arrived during the pause before the list is cleared; otherwise a late reload from
  // creating the folders could pass for the one expected below.
  dispatcher_.runPending();
  reloads_.clear();
  // Appending in place adds, removes and renames nothing, so the change has to be noticed on the
  // file in the nested folder and not through a parent's listing.
  std::ofstream(deep / "first.json", std::ios::app) << " ";
  touchLater(deep / "first.json");
  ASSERT_TRUE(runUntil([&] { return reloaded("servers"); }));
}

TEST_F(StoreWatcherTest, DeletingTheRulesFolderReloadsTheRules) {
  // Written before the start, so the reload awaited below comes from the removal and not from this
  // file's creation.
  writeFileAtomically(agent_ / "rules/a.md", "rule");
  watcher_->start();
  fs::remove_all(agent_ / "rules");
  ASSERT_TRUE(runUntil([&] { return reloaded("rules"); }));
}

}  // namespace
}  // namespace varno
