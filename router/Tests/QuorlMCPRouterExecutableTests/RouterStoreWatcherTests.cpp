#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "QuorlMCPRouterExecutable/RouterStoreWatcher.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "RouterTestFixture.hpp"
#include "VarnoTestSupport/Eventually.hpp"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

class RouterStoreWatcherTest : public RouterTestFixture {
 protected:
  std::filesystem::path config() const { return store() / "router_config.json"; }

  // Waits until the count reaches `expected` (up to a generous bound), then a little longer to
  // catch extra calls.
  int settle(const std::atomic<int>& calls, int expected, std::chrono::milliseconds extra = 600ms) {
    eventually([&] { return calls >= expected; }, 10s);
    std::this_thread::sleep_for(extra);
    return calls;
  }

  // Writes the way the store does: a temporary file renamed over the target.
  void replace(const std::string& text) { writeFileAtomically(config(), text); }
};

TEST_F(RouterStoreWatcherTest, OneCallPerReplaceAndNoneForOtherFiles) {
  replace("{}");
  std::atomic<int> calls = 0;
  RouterStoreWatcher watcher(config(), [&] { ++calls; });
  watcher.start();

  writeFileAtomically(store() / "usage.json", "{}");  // same folder, watched file unchanged
  EXPECT_EQ(settle(calls, 0), 0);

  std::this_thread::sleep_for(20ms);  // a later modification time than the first write
  replace("{\"a\":1}");
  EXPECT_EQ(settle(calls, 1), 1);

  std::filesystem::remove(config());  // deletion is a change
  EXPECT_EQ(settle(calls, 2), 2);

  watcher.stop();
  replace("{}");
  EXPECT_EQ(settle(calls, 2), 2) << "nothing after stop";
}

// An editor saving in place changes no entry of the folder: the end of its write is the change.
// Writes ending in the folder's other files are none.
TEST_F(RouterStoreWatcherTest, ARewriteInPlaceIsSeenWhenItsWriteEnds) {
  replace("{}");
  writeText(store() / "usage.json", "{}");
  std::atomic<int> calls = 0;
  RouterStoreWatcher watcher(config(), [&] { ++calls; });
  watcher.start();
  std::this_thread::sleep_for(20ms);  // a later modification time than the first write

  std::ofstream(store() / "usage.json", std::ios::trunc) << "{\"x\" : 1}";
  EXPECT_EQ(settle(calls, 0), 0);
  std::ofstream(config(), std::ios::trunc) << "{\"a\" : 1}";
  EXPECT_EQ(settle(calls, 1), 1);
}

// Saves closer together than the quiet period lead to one check and one call. (A longer quiet
// period than the router's keeps a busy machine from splitting the burst.)
TEST_F(RouterStoreWatcherTest, ABurstOfSavesGivesOneCall) {
  replace("{}");
  std::atomic<int> calls = 0;
  RouterStoreWatcher watcher(
      config(), [&] { ++calls; }, 1000ms);
  watcher.start();
  std::this_thread::sleep_for(20ms);
  for (int i = 0; i < 3; ++i) {
    replace("{\"a\":" + std::to_string(i) + "}");
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(settle(calls, 1, 1500ms), 1);
}

TEST_F(RouterStoreWatcherTest, LogsAndCreatesAMissingFolder) {
  const auto file = store() / "deeper" / "root" / "router_config.json";
  std::atomic<int> calls = 0;
  RouterStoreWatcher watcher(file, [&] { ++calls; });
  watcher.start();
  EXPECT_TRUE(std::filesystem::is_directory(file.parent_path()));
  writeFileAtomically(file, "{}");  // created: a change
  EXPECT_EQ(settle(calls, 1, 1500ms), 1);
}

TEST_F(RouterStoreWatcherTest, StopIsSafeAtAnyTime) {
  std::atomic<int> calls = 0;
  {
    RouterStoreWatcher watcher(config(), [&] { ++calls; });
    watcher.stop();  // before start
    watcher.start();
    watcher.start();  // ignored while watching
    watcher.stop();
    watcher.stop();
  }
  {
    RouterStoreWatcher watcher(config(), [&] { ++calls; });
    watcher.start();
  }  // released while watching
  replace("{}");
  EXPECT_EQ(settle(calls, 0), 0);
}

// On a given loop the watcher has no thread of its own: the call comes on the loop's thread.
TEST_F(RouterStoreWatcherTest, OnAGivenLoopTheCallComesOnTheLoopsThread) {
  replace("{}");
  EventLoop loop;
  std::atomic<bool> done = false;
  std::thread running([&] { loop.runUntil([&] { return done.load(); }); });
  std::atomic<int> calls = 0;
  std::atomic<int> onLoopThread = 0;
  RouterStoreWatcher watcher(config(), [&] {
    ++calls;
    if (loop.isLoopThread()) ++onLoopThread;
  });
  watcher.start(loop);
  std::this_thread::sleep_for(20ms);  // a later modification time than the first write
  replace("{\"a\":1}");
  EXPECT_EQ(settle(calls, 1), 1);
  EXPECT_EQ(onLoopThread, 1);

  watcher.stop();
  replace("{}");
  EXPECT_EQ(settle(calls, 1), 1) << "nothing after stop";
  done = true;
  loop.post([] {});
  running.join();
}

TEST_F(RouterStoreWatcherTest, AFolderThatCannotBeWatchedWatchesNothing) {
  writeText(store() / "file", "");
  std::atomic<int> calls = 0;
  RouterStoreWatcher watcher(store() / "file" / "router_config.json", [&] { ++calls; });
  watcher.start();  // the "folder" is a file: logged, nothing thrown
  watcher.stop();
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace varno::testing
