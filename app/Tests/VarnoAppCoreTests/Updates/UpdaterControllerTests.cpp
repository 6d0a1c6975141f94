/*
 * Tests version comparison and the update check from feed request to reported outcome. The fixture
 * runs a loopback HTTP server, builds updaters that regard themselves as version 1.0.0, and
 * records what they report. A check fetches in the background and queues its answer on a manual
 * dispatcher, so nothing is reported until a test calls deliver(). Between starting a check and
 * delivering it, the updater counts as busy, which the tests use to inspect the menu and panel
 * commands mid-check.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "Managers/Support/AppLog.hpp"
#include "Managers/Updates/UpdaterController.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/Eventually.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "ViewModels/Shell/UpdateCommand.hpp"

namespace varno {
namespace {

using OutcomeKind = UpdaterController::Outcome::Kind;

TEST(CompareVersions, ComparesNumericallyComponentByComponent) {
  struct Case {
    const char* left;
    const char* right;
    // An empty optional means that one side is no valid version, which is distinct from 0 for
    // equal versions.
    std::optional<int> expected;
  };
  // "1.10.0" against "1.9.9" separates number from text order: 10 > 9 gives 1, while as text "1"
  // sorts before "9". Absent trailing components count as zero, so "1.0" equals "1.0.0". A prefix,
  // a suffix, or an empty component anywhere makes the pair incomparable.
  const std::vector<Case> cases{{"1.0.0", "1.0.0", 0},
                                {"1.10.0", "1.9.9", 1},
                                {"1.0", "1.0.0", 0},
                                {"2", "10", -1},
                                {"1.0.1", "1.0", 1},
                                {"v1.0", "1.0", std::nullopt},
                                {"1..0", "1.0", std::nullopt},
                                {"", "1", std::nullopt},
                                {"1.0-beta", "1.0", std::nullopt},
                                {"1.0.", "1.0", std::nullopt}};
  for (const auto& testCase : cases) {
    EXPECT_EQ(compareVersions(testCase.left, testCase.right), testCase.expected)
        << testCase.left << " vs " << testCase.right;
  }
}

// A loopback feed server: each path answers its own status and body.
class FeedServer {
 public:
  FeedServer() { start(); }
  // Kept apart from the constructor because ASSERT_TRUE returns from the enclosing function on
  // failure, which GoogleTest supports only in functions returning void.
  void start() {
    server_.Get("/newer", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"version": "1.2.0", "url": "https://example.org/varno"})",
                           "application/json");
    });
    server_.Get("/equal", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"version": "1.0.0", "url": "https://example.org/varno"})",
                           "application/json");
    });
    // The version is a number instead of a string, and there is no url.
    server_.Get("/malformed", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"version": 12})", "application/json");
    });
    // Version 9.0 would be newer than 1.0.0, so the file: url alone must turn this answer into a
    // failure.
    server_.Get("/page-scheme", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"version": "9.0", "url": "file:///etc/passwd"})",
                           "application/json");
    });
    // Binding picks a free port and returns it before the thread starts, so port_ is already set
    // when url() is first called.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // The feed answers once the listening thread runs.
    ASSERT_TRUE(testing::eventually([this] { return server_.is_running(); }));
  }
  ~FeedServer() {
    // stop() makes the listening call return; without it join() would wait forever, and destroying
    // a thread still joinable would terminate the process.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

class UpdaterControllerTest : public testing::TemporaryHomeTest {
 protected:
  UpdaterControllerTest() : defaults_(storage_) {
    // With automatic checks off, start() sends no request of its own, so a test sees just the
    // check it asks for.
    storage_.setBoolean(UpdaterController::automaticChecksKey, false);
  }

  std::unique_ptr<UpdaterController> makeUpdater(const std::string& feed) {
    auto updater = std::make_unique<UpdaterController>(
        defaults_, dispatcher_, std::make_shared<CurlFeedFetcher>(), feed, "1.0.0");
    // The callback writes to the fixture's outcomes_; each updater is a local of its test and so
    // is destroyed before the fixture.
    updater->setOnOutcome(
        [this](const UpdaterController::Outcome& outcome) { outcomes_.push_back(outcome); });
    return updater;
  }

  // Waits for the worker's answer to reach the main-thread queue, then runs it.
  void deliver() {
    // A failed assertion here leaves only deliver(), not the calling test, so callers still verify
    // outcomes_ afterwards.
    ASSERT_TRUE(testing::eventually([&] { return dispatcher_.pendingCount() > 0; }));
    dispatcher_.runPending();
  }

  // storage_ must stay declared before defaults_, which is constructed from it.
  InMemoryUserDefaults storage_;
  ObservableUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  FeedServer feed_;
  std::vector<UpdaterController::Outcome> outcomes_;
};

TEST_F(UpdaterControllerTest, AUserCheckTellsEachOutcomeOfTheFeed) {
  struct Case {
    std::string path;
    OutcomeKind kind;
    std::string message;
    std::string detail;
    std::optional<std::string> page;
  };
  const std::string failed = "Couldn't check for updates.";
  // "/missing" has no handler, so the server itself answers 404. The two malformed feeds share one
  // detail text, and only an available update carries a page.
  const std::vector<Case> cases{
      {"/newer", OutcomeKind::available, "Varno 1.2.0 is available.", "",
       "https://example.org/varno"},
      {"/equal", OutcomeKind::upToDate, "Varno 1.0.0 is up to date.", "", std::nullopt},
      {"/malformed", OutcomeKind::failed, failed, "The update feed is malformed.", std::nullopt},
      {"/page-scheme", OutcomeKind::failed, failed, "The update feed is malformed.", std::nullopt},
      {"/missing", OutcomeKind::failed, failed, "127.0.0.1 has nothing at this address (HTTP 404).",
       std::nullopt},
  };
  for (const auto& testCase : cases) {
    // The cases share outcomes_, so it is emptied to let the size check below count this case
    // alone.
    outcomes_.clear();
    auto updater = makeUpdater(feed_.url(testCase.path));
    updater->start();
    ASSERT_TRUE(updater->canCheckForUpdates());
    EXPECT_EQ(UpdateCommand::menu(updater.get()), (UpdateCommand{true, ""}));
    updater->checkForUpdates();
    // The answer may already be queued, but the check stays in progress until deliver() runs it,
    // so these expectations do not race with the worker.
    EXPECT_FALSE(updater->canCheckForUpdates()) << "one check at a time";
    // The menu waits for the check; the quick panel's row stays on (a press does nothing).
    EXPECT_EQ(UpdateCommand::menu(updater.get()), (UpdateCommand{false, ""}));
    EXPECT_EQ(UpdateCommand::panel(updater.get()), (UpdateCommand{true, ""}));
    deliver();
    EXPECT_TRUE(updater->canCheckForUpdates());
    ASSERT_EQ(outcomes_.size(), 1u) << testCase.path;
    EXPECT_EQ(outcomes_[0].kind, testCase.kind) << testCase.path;
    EXPECT_EQ(outcomes_[0].message, testCase.message);
    EXPECT_EQ(outcomes_[0].detail, testCase.detail);
    EXPECT_EQ(outcomes_[0].pageURL, testCase.page);
  }
}

TEST_F(UpdaterControllerTest, AnUnreachableFeedSaysWhyInWordsAndLogsTheLibrarysOwn) {
  ScopedAppLogCapture log;
  // Nothing is expected to listen on port 1 of the loopback address, so the connection is refused
  // without leaving the machine.
  auto updater = makeUpdater("http://127.0.0.1:1/feed");
  updater->start();
  updater->checkForUpdates();
  deliver();
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_EQ(outcomes_[0].kind, OutcomeKind::failed);
  EXPECT_EQ(outcomes_[0].message, "Couldn't check for updates.");
  EXPECT_EQ(outcomes_[0].detail, "Couldn't connect to 127.0.0.1.");
  ASSERT_EQ(log.lines().size(), 1u);
  // Only the start is compared, since the rest of the line is the library's own wording.
  EXPECT_THAT(log.lines()[0],
              ::testing::StartsWith("The update feed request to 127.0.0.1 failed: "));
}

TEST_F(UpdaterControllerTest, WithoutAFeedItCannotStartOrCheck) {
  auto updater = makeUpdater("");
  try {
    updater->start();
    // Reached only if start() did not throw; FAIL() records the failure and leaves the test.
    FAIL() << "started without a feed";
  } catch (const UpdaterStartError& error) {
    EXPECT_EQ(std::string(UpdaterController::notStartedLine) + error.what(),
              "Software updater not started (expected for development and ad-hoc builds): no "
              "update feed is configured");
  }
  EXPECT_FALSE(updater->canCheckForUpdates());
  updater->checkForUpdates();
  // An ignored check queues nothing, not even a failure outcome.
  EXPECT_EQ(dispatcher_.pendingCount(), 0u);
  // Both commands are off and say why, as they are in a window without an updater.
  const UpdateCommand off{false, std::string(UpdateCommand::noFeedHelp)};
  // The cast gives both list elements the same pointer type, which the braced list needs to deduce
  // its own.
  for (const UpdaterController* shown : {updater.get(), static_cast<UpdaterController*>(nullptr)}) {
    EXPECT_EQ(UpdateCommand::menu(shown), off);
    EXPECT_EQ(UpdateCommand::panel(shown), off);
  }
}

TEST_F(UpdaterControllerTest, TheStoredFeedWinsAndTheAutomaticCheckOnlyAnnouncesUpdates) {
  storage_.setBoolean(UpdaterController::automaticChecksKey, true);
  // The updater is built with an empty feed, so the check can run only if the stored address is
  // used.
  storage_.setString(UpdaterController::feedURLKey, feed_.url("/equal"));
  auto quiet = makeUpdater("");
  quiet->start();
  EXPECT_FALSE(quiet->canCheckForUpdates()) << "the automatic check runs";
  // Delivering first proves that the check finished; otherwise the empty list would only show that
  // no answer had come yet.
  deliver();
  EXPECT_TRUE(outcomes_.empty());

  storage_.setString(UpdaterController::feedURLKey, feed_.url("/newer"));
  auto loud = makeUpdater("");
  loud->start();
  deliver();
  // outcomes_ was not cleared, so a count of one covers both updaters: silence for 1.0.0, an
  // announcement for 1.2.0.
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_EQ(outcomes_[0].kind, OutcomeKind::available);
}

}  // namespace
}  // namespace varno
