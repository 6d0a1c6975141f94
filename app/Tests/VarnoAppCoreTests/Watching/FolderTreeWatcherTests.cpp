#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "Managers/Watching/FolderTreeWatcher.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// A store with many schema folders, as a store of a thousand servers has, and what the watcher
// hands over.
class FolderTreeWatcherTest : public testing::TemporaryHomeTest {
 protected:
  static constexpr int kFolders = 200;

  void SetUp() override {
    TemporaryHomeTest::SetUp();
    root_ = home_ / ".agent";
    for (int i = 0; i < kFolders; ++i) {
      fs::create_directories(schemaFile(i).parent_path());
      writeFileAtomically(schemaFile(i), "{\"name\": \"tool\"}");
    }
  }

  fs::path schemaFile(int server) const {
    return root_ / "mcp/schemas" / ("server-" + std::to_string(server)) / "tool.json";
  }

  std::unique_ptr<FolderTreeWatcher> watcher(std::optional<timespec> since = std::nullopt) {
    return std::make_unique<FolderTreeWatcher>(
        root_, std::chrono::milliseconds(50),
        [this](FolderTreeWatcher::Batch batch) {
          std::lock_guard lock(mutex_);
          seen_.insert(batch.begin(), batch.end());
          if (batches_.empty()) firstBatch_.insert(batch.begin(), batch.end());
          batches_.push_back(std::move(batch));
          changed_.notify_all();
        },
        since);
  }

  // Waits until `path` was handed over; generous bound.
  bool handedOver(const fs::path& path) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return seen_.contains(path.string()); });
  }

  static void appendTo(const fs::path& file) { std::ofstream(file, std::ios::app) << " "; }

  fs::path root_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> seen_;
  std::set<std::string> firstBatch_;
  std::vector<FolderTreeWatcher::Batch> batches_;
};

// The caller (the application's start, before its first window) watches the root only; every
// folder below is watched by the watcher's own thread, and changes there are seen all the same.
TEST_F(FolderTreeWatcherTest, TheCallerWatchesOnlyTheRootAndTheRestIsWatchedAllTheSame) {
  const auto before = FolderTreeWatcher::foldersWatchedOnThisThread();
  auto tree = watcher();
  ASSERT_TRUE(tree->start());
  EXPECT_EQ(FolderTreeWatcher::foldersWatchedOnThisThread() - before, 1u);

  // Handed over either by the walk (it changed after start) or as an event of a folder already
  // watched; once it was, the walk has passed that folder, so the next change is an event.
  const fs::path last = schemaFile(kFolders - 1);
  appendTo(last);
  ASSERT_TRUE(handedOver(last));
  {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }
  appendTo(last);
  EXPECT_TRUE(handedOver(last));
}

// What changed below the root between the moment changes count from and the walk's arrival
// (a file edited in place, one removed, one added) is handed over at once, and nothing else.
TEST_F(FolderTreeWatcherTest, WhatChangedBeforeTheWalkReachedItIsHandedOver) {
  // Past the file system clock's tick, so nothing written above counts as changed.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  timespec since{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &since);
  appendTo(schemaFile(5));
  fs::remove(schemaFile(7));
  writeFileAtomically(schemaFile(9).parent_path() / "added.json", "{}");
  fs::create_directories(root_ / "skills/new-skill");

  auto tree = watcher(since);
  ASSERT_TRUE(tree->start());
  ASSERT_TRUE(handedOver(schemaFile(5)));
  std::lock_guard lock(mutex_);
  EXPECT_TRUE(firstBatch_.contains(schemaFile(5).string()));
  EXPECT_TRUE(firstBatch_.contains(schemaFile(7).parent_path().string()));
  EXPECT_TRUE(firstBatch_.contains((schemaFile(9).parent_path() / "added.json").string()));
  EXPECT_TRUE(firstBatch_.contains((root_ / "skills").string()));
  EXPECT_FALSE(firstBatch_.contains(schemaFile(1).string()));
  EXPECT_FALSE(firstBatch_.contains(schemaFile(1).parent_path().string()));
  EXPECT_LE(firstBatch_.size(), 8u);
}

// Stopping while the walk is under way (a store far larger than this) ends it without waiting
// for the rest of the tree.
TEST_F(FolderTreeWatcherTest, GoingAwayDuringTheWalkEndsIt) {
  for (int round = 0; round < 20; ++round) {
    auto tree = watcher();
    ASSERT_TRUE(tree->start());
    tree.reset();
  }
  SUCCEED();
}

}  // namespace
}  // namespace varno
