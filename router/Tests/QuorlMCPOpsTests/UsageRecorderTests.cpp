/*
 * Checks that uses noted in a UsageRecorder reach the right store's usage counts, through flush()
 * or through the recorder's destruction, and are added to counts already there.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "OpsTestSupport.hpp"
#include "QuorlMCPOps/UsageRecorder.hpp"

namespace varno {
namespace {

using UsageRecorderTest = testing::StoreTest;

TEST_F(UsageRecorderTest, UsesFromManyThreadsAllReachTheFileOnTopOfWhatItHeld) {
  store_.recordToolUse("a__x", 5);
  UsageRecorder recorder;
  std::vector<std::thread> callers;
  for (int thread = 0; thread < 8; ++thread) {
    callers.emplace_back([&] {
      // Odd calls go to a__x and even ones to b__y: 8 threads times 25 is 200 each, and the 5
      // already stored make a__x 205.
      for (int call = 0; call < 50; ++call) recorder.record(store_, call % 2 ? "a__x" : "b__y");
    });
  }
  for (auto& caller : callers) caller.join();
  recorder.record(store_, "");  // ignored
  recorder.flush();
  EXPECT_EQ(store_.readUsage(),
            (std::map<std::string, std::int64_t>{{"a__x", 205}, {"b__y", 200}}));
}

TEST_F(UsageRecorderTest, WhatIsStillNotedIsWrittenWhenTheRecorderGoes) {
  const StoreManager other(root_ / "other");
  {
    // There is no flush() in this scope, so the counts read below can only come from the
    // recorder's destruction.
    UsageRecorder recorder;
    recorder.record(store_, "a__x");
    recorder.record(other, "c__z");
  }
  EXPECT_EQ(usesOf("a__x"), 1);
  EXPECT_EQ(other.readUsage().at("c__z"), 1);
  EXPECT_FALSE(store_.readUsage().contains("c__z"));
}

TEST_F(UsageRecorderTest, ARecorderStartedAheadOfUseWritesOnlyWhatIsUsed) {
  {
    UsageRecorder idle;
    idle.prepare();
  }
  // Preparing alone must leave no entry behind.
  EXPECT_TRUE(store_.readUsage().empty());
  UsageRecorder recorder;
  recorder.prepare();
  recorder.prepare();
  recorder.record(store_, "a__x");
  recorder.flush();
  EXPECT_EQ(usesOf("a__x"), 1);
}

}  // namespace
}  // namespace varno
