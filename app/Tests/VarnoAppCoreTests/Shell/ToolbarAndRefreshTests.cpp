/*
 * Checks the toolbar's refresh button, wiring pill and inspector toggle, together with the
 * RefreshAll behind the button. A refresh has two stages: the harvest runs apart from the test's
 * thread, and the reload then waits in the dispatcher until runPending(). HeldHarvest blocks the
 * first stage, so a test can look at the toolbar before, between and after the two. The pill is
 * fed by the wiring manager's published statuses, the toggle by the AppModel's section and
 * inspector flag.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "ViewModels/Shell/RefreshAll.hpp"
#include "ViewModels/Shell/ToolbarModel.hpp"
#include "Wiring/WiringFixture.hpp"

namespace varno {
namespace {

// A harvest that waits until the test lets it finish, counting its runs.
class HeldHarvest {
 public:
  RefreshAll::Harvest harvest() {
    return [this] {
      ++runs;
      std::unique_lock lock(mutex_);
      // The predicate makes an early release() count as well: once open_ is true, a harvest that
      // starts later runs straight through.
      released_.wait(lock, [this] { return open_; });
      if (fail) throw std::runtime_error("store cannot be prepared");
    };
  }
  void release() {
    {
      // Set under the mutex the waiting harvest checks it with, so the change cannot slip in
      // between that check and the wait.
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    released_.notify_all();
  }

  std::atomic<int> runs = 0;
  // A plain bool without a lock, so it has to be set before the refresh that starts the harvest.
  bool fail = false;

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
};

class ToolbarTest : public testing::WiringTest {
 protected:
  void SetUp() override {
    WiringTest::SetUp();
    refresh_.emplace(dispatcher_, held_.harvest(), [this] { ++reloads_; });
    app_.emplace(defaults_);
    toolbar_.emplace(*app_, *manager_, *refresh_);
    toolbar_->addObserver([this] { ++changes_; });
  }

  void TearDown() override {
    // Comes first so that a harvest a test left waiting can end before refresh_ is destroyed. The
    // toolbar goes next, as it was built on refresh_.
    held_.release();
    toolbar_.reset();
    refresh_.reset();
  }

  // Declared ahead of refresh_, whose harvest captures this object's address, so that it is
  // destroyed later.
  HeldHarvest held_;
  int reloads_ = 0;
  int changes_ = 0;
  std::optional<RefreshAll> refresh_;
  std::optional<AppModel> app_;
  std::optional<ToolbarModel> toolbar_;
};

TEST_F(ToolbarTest, RefreshPressedTwiceStartsOneHarvestAndDisablesItselfUntilTheReload) {
  EXPECT_FALSE(toolbar_->showsSpinner());
  EXPECT_TRUE(toolbar_->refreshEnabled());
  toolbar_->clickRefresh();
  EXPECT_TRUE(toolbar_->showsSpinner());
  EXPECT_FALSE(toolbar_->refreshEnabled());
  toolbar_->clickRefresh();
  refresh_->refresh();  // the account panel's refresh shares the same run

  held_.release();
  // Waits for the harvest alone; the reload has only been queued, which is why reloads_ is still 0
  // below.
  refresh_->waitForHarvest();
  EXPECT_EQ(held_.runs, 1);
  EXPECT_TRUE(toolbar_->showsSpinner()) << "until the reload on the main thread";
  EXPECT_EQ(reloads_, 0);
  dispatcher_.runPending();
  EXPECT_EQ(reloads_, 1);
  EXPECT_FALSE(toolbar_->showsSpinner());
  EXPECT_TRUE(toolbar_->refreshEnabled());
  EXPECT_EQ(ToolbarModel::refreshTooltip,
            "Re-harvest every server's tool schemas via the native router");
}

TEST_F(ToolbarTest, AHarvestThatThrowsStillReloadsAndEndsTheRefresh) {
  held_.fail = true;
  // Opened before the click, so the harvest reaches its throw without waiting.
  held_.release();
  toolbar_->clickRefresh();
  refresh_->waitForHarvest();
  dispatcher_.runPending();
  EXPECT_EQ(reloads_, 1);
  EXPECT_FALSE(toolbar_->showsSpinner());
}

TEST_F(ToolbarTest, RefreshAllHarvestsTheStoreTheWindowListsNotAgentHome) {
  const auto elsewhere = root_ / "elsewhere";
  environment_.set("AGENT_HOME", elsewhere.string());
  const auto store = root_ / "listed/.agent";
  // The harvest is called directly, on this thread and without refresh_, with AGENT_HOME naming
  // another folder. The schemas folder must appear in the store that was passed in.
  RefreshAll::harvestStore(store)();
  EXPECT_TRUE(std::filesystem::exists(store / "mcp/schemas"));
  EXPECT_FALSE(std::filesystem::exists(elsewhere));
}

TEST_F(ToolbarTest, ThePillCountsOnlyWiredClientsAndTurnsAccentOnceOneIs) {
  auto pill = toolbar_->pill();
  EXPECT_EQ(pill.text, "0/7 wired") << "nothing detected yet";
  EXPECT_EQ(pill.accessibleName, "0 of 7 wired");
  EXPECT_EQ(pill.tint, ShellTint::secondary);
  EXPECT_EQ(pill.fillOpacity, 0.12);
  EXPECT_EQ(ToolbarModel::pillTooltip, "Show how many agent systems are wired to the router");

  // A client with a file of its own servers is `other`, which does not count.
  write(home_ / ".cursor/mcp.json", R"({"mcpServers": {"a": {"command": "npx"}}})");
  toolbar_->pillAppeared();
  // Starts the count afresh, so the one change below is the publishing of the detected statuses.
  changes_ = 0;
  dispatcher_.runPending();
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(manager_->statuses().at("Cursor"), WiringStatus::other);
  EXPECT_EQ(toolbar_->pill().text, "0/7 wired");

  for (const auto& profile : manager_->profiles()) manager_->wire(profile);
  dispatcher_.runPending();
  pill = toolbar_->pill();
  EXPECT_EQ(pill.text, "7/7 wired");
  EXPECT_EQ(pill.accessibleName, "7 of 7 wired");
  EXPECT_EQ(pill.tint, ShellTint::accent);
  EXPECT_EQ(pill.fillOpacity, 0.16);
  EXPECT_EQ(pill.outlineOpacity, 0.28);
}

TEST_F(ToolbarTest, TheInspectorToggleShowsOnlyInSectionsWithAnInspector) {
  for (const auto section : allAppSections) {
    app_->setCurrentSection(section);
    EXPECT_EQ(toolbar_->showsInspectorToggle(),
              section != AppSection::activity && section != AppSection::trash)
        << title(section);
    EXPECT_EQ(toolbar_->sectionTitle(), title(section));
  }
  app_->setCurrentSection(AppSection::servers);
  // Nothing has set the flag in this test, so the inspector starts out visible and the first
  // toggle hides it and stores false.
  EXPECT_EQ(toolbar_->inspectorToggleTooltip(), "Hide inspector");
  toolbar_->toggleInspector();
  EXPECT_FALSE(app_->inspectorVisible());
  EXPECT_EQ(defaults_.boolean(AppModel::inspectorVisibleKey), false);
  EXPECT_EQ(toolbar_->inspectorToggleTooltip(), "Show inspector");

  EXPECT_FALSE(toolbar_->showWiringPopover());
  toolbar_->clickPill();
  EXPECT_TRUE(toolbar_->showWiringPopover());
}

}  // namespace
}  // namespace varno
