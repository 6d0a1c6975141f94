/*
 * Checks the delay and the on/off setting of ClientSyncCoordinator with a hand-driven clock, so no
 * test has to sleep. A trigger arms a one-second wait in the dispatcher; once a test advances past
 * it, the coordinator asks for the targets, filters them and syncs those that pass. The fixture
 * logs a sync as client@milliseconds, so the log shows who was synced, in which order and when.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VarnoControlPlane/ClientSyncCoordinator.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"

using namespace std::chrono_literals;

namespace varno {
namespace {

struct RulesTarget {
  std::string client;
  bool syncedOrStale;
};

class ClientSyncCoordinatorTest : public ::testing::Test {
 protected:
  // The callbacks refer to the fixture's members. A coordinator held in a test body is destroyed
  // before the fixture, so those members outlive it.
  std::unique_ptr<ClientSyncCoordinator<RulesTarget>> makeCoordinator() {
    return std::make_unique<ClientSyncCoordinator<RulesTarget>>(
        defaults_, dispatcher_, "AutoSyncRules", 1s, [this] { return targets_; },
        [](const RulesTarget& target) { return target.syncedOrStale; },
        [this](const RulesTarget& target) {
          synced_.push_back(target.client + "@" +
                            std::to_string(dispatcher_.now().time_since_epoch() / 1ms));
        });
  }

  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  // Codex fails the filter, so a pass over this list gives two syncs: Cursor, then Claude.
  std::vector<RulesTarget> targets_ = {{"Cursor", true}, {"Codex", false}, {"Claude", true}};
  std::vector<std::string> synced_;
};

TEST_F(ClientSyncCoordinatorTest, BurstOfTriggersGivesOnePassAfterTheLast) {
  auto coordinator = makeCoordinator();
  coordinator->autoSyncIfEnabled();
  dispatcher_.advance(200ms);
  coordinator->autoSyncIfEnabled();
  dispatcher_.advance(200ms);
  coordinator->autoSyncIfEnabled();  // at 400 ms

  // The trigger at 400 ms restarted the wait, so nothing may run up to 1399 ms and the pass comes
  // at 1400 ms.
  dispatcher_.advance(999ms);
  EXPECT_TRUE(synced_.empty());
  EXPECT_TRUE(coordinator->hasPendingTask());
  dispatcher_.advance(1ms);
  EXPECT_EQ(synced_, (std::vector<std::string>{"Cursor@1400", "Claude@1400"}))
      << "only synced or stale targets, in order, once";
  EXPECT_FALSE(coordinator->hasPendingTask());
  // The two earlier triggers must not leave passes of their own behind.
  dispatcher_.advance(10s);
  EXPECT_EQ(synced_.size(), 2u);
}

TEST_F(ClientSyncCoordinatorTest, TargetsAreAskedForAtSyncTime) {
  auto coordinator = makeCoordinator();
  coordinator->autoSyncIfEnabled();
  // Changed between trigger and pass: a list taken at trigger time would still name Cursor and
  // Claude.
  targets_ = {{"Windsurf", true}};
  dispatcher_.advance(1s);
  EXPECT_EQ(synced_, (std::vector<std::string>{"Windsurf@1000"}));
}

TEST_F(ClientSyncCoordinatorTest, StoredFalseSwitchesOffWithoutCancellingAPendingPass) {
  auto coordinator = makeCoordinator();
  coordinator->autoSyncIfEnabled();  // pending, due at 1000 ms
  defaults_.setBoolean("AutoSyncRules", false);
  dispatcher_.advance(500ms);
  // A restart would move the pass to 1500 ms and a cancellation would drop it; the logged 1000
  // rules out both.
  coordinator->autoSyncIfEnabled();  // off: neither restarts nor cancels
  dispatcher_.advance(500ms);
  EXPECT_EQ(synced_, (std::vector<std::string>{"Cursor@1000", "Claude@1000"}));

  synced_.clear();
  coordinator->autoSyncIfEnabled();
  EXPECT_FALSE(coordinator->hasPendingTask());
  dispatcher_.advance(5s);
  EXPECT_TRUE(synced_.empty());
}

TEST_F(ClientSyncCoordinatorTest, OnlyABooleanFalseCountsAsOff) {
  auto coordinator = makeCoordinator();
  // The number 0, the text "false", null and an empty object are not the Boolean false, so syncing
  // stays on for them.
  for (const auto& stored : {AnyCodable(true), AnyCodable(0), AnyCodable("false"),
                             AnyCodable(nullptr), AnyCodable::object()}) {
    synced_.clear();
    defaults_.setValue("AutoSyncRules", stored);
    coordinator->autoSyncIfEnabled();
    dispatcher_.advance(1s);
    EXPECT_EQ(synced_.size(), 2u) << "stored " << stored;
  }
  synced_.clear();
  defaults_.removeValue("AutoSyncRules");
  coordinator->autoSyncIfEnabled();
  dispatcher_.advance(1s);
  EXPECT_EQ(synced_.size(), 2u) << "missing key";
}

TEST_F(ClientSyncCoordinatorTest, DestroyedCoordinatorLeavesNothingToRun) {
  auto coordinator = makeCoordinator();
  coordinator->autoSyncIfEnabled();
  // The pass is still pending when its owner goes away, so the advance below must not call into
  // the destroyed object.
  coordinator.reset();
  dispatcher_.advance(5s);
  EXPECT_TRUE(synced_.empty());
}

}  // namespace
}  // namespace varno
