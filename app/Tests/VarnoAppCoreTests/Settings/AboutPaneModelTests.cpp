/*
 * Covers the About pane: its version line, the switch for automatic checks and the button that
 * checks for updates. A real updater controller runs over in-memory defaults, a manual dispatcher
 * and a feed that holds its answer back. That lets a test look at the button while a check is
 * under way, then release the feed and run the dispatcher until the outcome arrives. The pane also
 * works without a controller, in which case the button stays off.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "Managers/Support/ObservableUserDefaults.hpp"
#include "Managers/Updates/UpdaterController.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/Eventually.hpp"
#include "ViewModels/Settings/AboutPaneModel.hpp"

namespace varno {
namespace {

// A feed that answers "up to date" once the test lets it.
class AboutPaneHeldFeed final : public FeedFetcher {
 public:
  // Blocks the calling thread until release. Waiting on the flag, not just on the signal, also
  // covers a release that came before the call and wake-ups without cause.
  Response get(const std::string&, std::chrono::seconds) override {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return open_; });
    return {200, R"({"version": "1.0.0", "url": "https://example.org/varno"})"};
  }
  void release() {
    std::lock_guard lock(mutex_);
    // Never set back, so later fetches answer at once.
    open_ = true;
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
};

class AboutPaneModelTest : public ::testing::Test {
 protected:
  std::unique_ptr<UpdaterController> updater(std::string feed) {
    return std::make_unique<UpdaterController>(defaults_, dispatcher_, feed_, std::move(feed),
                                               "1.0.0");
  }

  // Must stay above defaults_, which wraps it and is built from it.
  InMemoryUserDefaults storage_;
  ObservableUserDefaults defaults_{storage_};
  ManualDispatcher dispatcher_;
  std::shared_ptr<AboutPaneHeldFeed> feed_ = std::make_shared<AboutPaneHeldFeed>();
};

TEST_F(AboutPaneModelTest, TheVersionLineShowsADashForWhatTheBuildLacks) {
  EXPECT_EQ(AboutPaneModel(nullptr, "1.2.3", "").versionLine(), "Version 1.2.3 (\u2014)");
  EXPECT_EQ(AboutPaneModel(nullptr, "1.4.2", "87").versionLine(), "Version 1.4.2 (87)");
  EXPECT_EQ(AboutPaneModel(nullptr, "1.0.0", "2a7fcc0").versionLine(), "Version 1.0.0 (2a7fcc0)");
  EXPECT_EQ(AboutPaneModel(nullptr, "", "").versionLine(), "Version \u2014 (\u2014)");
}

TEST_F(AboutPaneModelTest, TheBuildCarriesTheNumberItWasConfiguredWith) {
  // An explicit VARNO_BUILD_ID, else the short hash of the checkout the build was configured from.
  const std::string expected = VARNO_EXPECTED_BUILD_ID;
  EXPECT_EQ(appBuildID(), expected);
  // The skip comes after the comparison, so a build without a number is still checked for
  // reporting none.
  if (expected.empty()) GTEST_SKIP() << "configured outside a git checkout, without a number";
  EXPECT_EQ(
      AboutPaneModel(nullptr, std::string(appVersion()), std::string(appBuildID())).versionLine(),
      "Version " + std::string(appVersion()) + " (" + expected + ")");
}

TEST_F(AboutPaneModelTest, AutomaticChecksAreReadOnceAndWrittenOnlyOnAChange) {
  // Stored before the controller and the pane are made, because the pane takes the value over when
  // it is built.
  storage_.setBoolean("AutomaticallyChecksForUpdates", false);
  auto controller = updater("https://feed.example/varno.json");
  int writes = 0;
  // Counts writes to the key, which tells a skipped write from one that stores the same value
  // again.
  const auto token = defaults_.addObserver("AutomaticallyChecksForUpdates", [&] { ++writes; });
  AboutPaneModel pane(controller.get(), "1.0.0", "");
  EXPECT_FALSE(pane.autoCheck());
  pane.setAutoCheck(false);
  EXPECT_EQ(writes, 0);
  pane.setAutoCheck(true);
  EXPECT_EQ(writes, 1);
  EXPECT_TRUE(controller->automaticallyChecksForUpdates());
  // A change made elsewhere is not shown by this pane.
  controller->setAutomaticallyChecksForUpdates(false);
  // The controller is now off while the pane still shows on: it keeps its own value and does not
  // follow the controller.
  EXPECT_TRUE(pane.autoCheck());
  defaults_.removeObserver(token);
}

TEST_F(AboutPaneModelTest, CheckForUpdatesFollowsWhetherTheUpdaterCanCheck) {
  // Without a feed the updater never starts: the button is off and says why.
  auto feedless = updater("");
  EXPECT_THROW(feedless->start(), UpdaterStartError);
  AboutPaneModel idle(feedless.get(), "1.0.0", "");
  EXPECT_FALSE(idle.checkCommand().enabled);
  EXPECT_EQ(idle.checkCommand().help, UpdateCommand::noFeedHelp);
  EXPECT_FALSE(AboutPaneModel(nullptr, "1.0.0", "").checkCommand().enabled);

  // Automatic checks are off so that the check made by hand is the only one in play.
  storage_.setBoolean("AutomaticallyChecksForUpdates", false);
  auto controller = updater("https://feed.example/varno.json");
  controller->start();
  AboutPaneModel pane(controller.get(), "1.0.0", "");
  int changes = 0;
  pane.addObserver([&] { ++changes; });
  EXPECT_TRUE(pane.checkCommand().enabled);
  pane.checkForUpdates();
  // The feed is still holding its answer, so the check cannot have ended yet and the button must
  // be off.
  EXPECT_FALSE(pane.checkCommand().enabled);
  EXPECT_EQ(changes, 1);
  feed_->release();
  // The answer comes from another thread at no fixed time, so the dispatcher is run again and
  // again until the button is back on.
  EXPECT_TRUE(varno::testing::eventually([&] {
    dispatcher_.runPending();
    return pane.checkCommand().enabled;
  }));
  // One notice when the check began and one when it ended.
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace varno
