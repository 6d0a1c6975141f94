/*
 * Tests BackupCoordinator's rules with a fake sink, in-memory defaults and a clock moved by hand.
 * Observer lists stand in for the managers: a notify is a change, which with the flag on leads to
 * a backup five seconds after the last such change. The coordinator then hands a snapshot to the
 * sink and counts as busy until the sink's completion runs. Since FakeSink holds completions back,
 * a test can look at the time in between and choose success or failure.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Sync/Backup/BackupCoordinator.hpp"
#include "Sync/Backup/BackupError.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"

namespace varno::testing {
namespace {

using ::testing::IsEmpty;
using namespace std::chrono_literals;

// Keeps every request open until the test finishes it.
class FakeSink final : public BackupProviding {
 public:
  void backup(PortableSetup setup, BackupDone done) override {
    backedUp.push_back(std::move(setup));
    pendingBackups.push_back(std::move(done));
  }
  void listBackups(ListDone done) override {
    ++listings;
    // Answered inside the call, so a test can check the result on the next line; an error comes
    // with an empty list.
    done(listError, listError ? std::vector<BackupItem>{} : items);
  }

  void finishBackup(std::exception_ptr error = nullptr) {
    ASSERT_FALSE(pendingBackups.empty());
    // Taken out of the list before it is called, so a callback that starts another backup can add
    // to the list without disturbing this one.
    auto done = std::move(pendingBackups.front());
    pendingBackups.erase(pendingBackups.begin());
    done(error);
  }

  std::vector<PortableSetup> backedUp;
  std::vector<BackupDone> pendingBackups;
  std::exception_ptr listError;
  std::vector<BackupItem> items;
  int listings = 0;
};

std::exception_ptr errorOf(const BackupError& error) { return std::make_exception_ptr(error); }

const auto kBackupNow = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));

class BackupCoordinatorTest : public ::testing::Test {
 protected:
  // Each call builds a new coordinator over the same sink, defaults and managers, so a second one
  // sees the flag the first stored.
  std::unique_ptr<BackupCoordinator> makeCoordinator() {
    std::vector<BackupCoordinator::ChangeSource> changes;
    for (auto& list : managers_) changes.push_back(BackupCoordinator::changesOf(list));
    return std::make_unique<BackupCoordinator>(
        sink_,
        [this] {
          PortableSetup setup;
          setup.formatVersion = ++snapshots_;
          return setup;
        },
        defaults_, dispatcher_, std::move(changes), [] { return kBackupNow; });
  }

  FakeSink sink_;
  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  // Servers, vault, rules, skills.
  std::array<ObserverList, 4> managers_;
  int snapshots_ = 0;
};

TEST_F(BackupCoordinatorTest, TheFlagIsReadWithoutWritingAndStoredOnChange) {
  auto coordinator = makeCoordinator();
  EXPECT_FALSE(coordinator->autoEnabled());
  // Reading the flag must leave no entry behind for the key.
  EXPECT_FALSE(defaults_.value(BackupCoordinator::kAutoKey));

  int told = 0;
  coordinator->addObserver([&] { ++told; });
  coordinator->setAutoEnabled(true);
  coordinator->setAutoEnabled(true);
  // The second call changes nothing, so observers are told once.
  EXPECT_EQ(told, 1);
  EXPECT_EQ(defaults_.boolean(BackupCoordinator::kAutoKey), true);
  EXPECT_TRUE(makeCoordinator()->autoEnabled());
  EXPECT_FALSE(coordinator->lastBackupDate());
}

TEST_F(BackupCoordinatorTest, SwitchingOnBacksUpFiveSecondsAfterTheFirstChangeOfEachManager) {
  auto coordinator = makeCoordinator();
  coordinator->setAutoEnabled(true);
  // Switching on is not itself a change: a minute passes without a backup.
  dispatcher_.advance(60s);
  EXPECT_THAT(sink_.backedUp, IsEmpty());

  for (auto& manager : managers_) {
    // The number of backups so far is also the index of the manager under test, since each round
    // adds one.
    SCOPED_TRACE(sink_.backedUp.size());
    manager.notify();
    dispatcher_.advance(4s);
    EXPECT_EQ(sink_.pendingBackups.size(), 0u);
    dispatcher_.advance(1s);
    ASSERT_EQ(sink_.pendingBackups.size(), 1u);
    // Without this the backup would stay open, and the next manager's would be skipped because one
    // is still running.
    sink_.finishBackup();
  }
  EXPECT_EQ(sink_.backedUp.size(), 4u);
  EXPECT_EQ(coordinator->lastBackupDate(), kBackupNow);
}

TEST_F(BackupCoordinatorTest, ABurstOfChangesGivesOneBackupFiveSecondsAfterTheLast) {
  defaults_.setBoolean(BackupCoordinator::kAutoKey, true);
  auto coordinator = makeCoordinator();
  managers_[0].notify();
  dispatcher_.advance(2s);
  managers_[2].notify();
  dispatcher_.advance(2s);
  managers_[3].notify();
  // Changes came at 0, 2 and 4 seconds. At 8 seconds the waits from the first two, due at 5 and 7,
  // would have run out, so each change must restart the wait; the backup comes at 9.
  dispatcher_.advance(4s);
  EXPECT_THAT(sink_.backedUp, IsEmpty());
  dispatcher_.advance(1s);
  EXPECT_EQ(sink_.backedUp.size(), 1u);
  dispatcher_.advance(60s);
  EXPECT_EQ(sink_.backedUp.size(), 1u);
}

TEST_F(BackupCoordinatorTest, SwitchingOffOrGoingAwayCancelsThePendingBackup) {
  auto coordinator = makeCoordinator();
  coordinator->setAutoEnabled(true);
  managers_[1].notify();
  coordinator->setAutoEnabled(false);
  managers_[1].notify();
  // Long enough for both changes: the first lost its pending backup when the flag went off, the
  // second came while it was off.
  dispatcher_.advance(10s);
  EXPECT_THAT(sink_.backedUp, IsEmpty());
  EXPECT_EQ(defaults_.boolean(BackupCoordinator::kAutoKey), false);

  coordinator->setAutoEnabled(true);
  managers_[1].notify();
  coordinator.reset();
  // The lists outlive the coordinator, so it has to leave them when it goes, or this would call
  // into a destroyed object.
  managers_[1].notify();
  dispatcher_.advance(10s);
  EXPECT_THAT(sink_.backedUp, IsEmpty());
}

TEST_F(BackupCoordinatorTest, AChangeDuringABackupSchedulesAnotherThatSkipsWhileItStillRuns) {
  defaults_.setBoolean(BackupCoordinator::kAutoKey, true);
  auto coordinator = makeCoordinator();
  int done = 0;
  coordinator->backupNow([&](std::exception_ptr) { ++done; });
  EXPECT_TRUE(coordinator->isBackingUp());
  managers_[0].notify();
  // The change comes due while the sink still holds the first request, so its backup is skipped.
  dispatcher_.advance(5s);
  EXPECT_EQ(sink_.backedUp.size(), 1u);

  // A manual call while it runs returns at once, unanswered, and changes nothing.
  int again = 0;
  coordinator->backupNow([&](std::exception_ptr) { ++again; });
  EXPECT_EQ(sink_.backedUp.size(), 1u);
  EXPECT_EQ(again, 0);

  sink_.finishBackup();
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(coordinator->isBackingUp());
  // The skipped backup is not made up for once the sink is free.
  dispatcher_.advance(60s);
  EXPECT_EQ(sink_.backedUp.size(), 1u);
}

TEST_F(BackupCoordinatorTest, AFailedBackupKeepsItsTextAndHandsTheErrorOn) {
  auto coordinator = makeCoordinator();
  std::exception_ptr received;
  coordinator->backupNow([&](std::exception_ptr error) { received = error; });
  sink_.finishBackup(errorOf(BackupError::writeFailed("disk full")));

  EXPECT_THROW(std::rethrow_exception(received), BackupError);
  // The text is a fixed sentence for the kind of failure, a line break, then the detail passed to
  // writeFailed.
  EXPECT_EQ(coordinator->lastError(), "Couldn't write the backup to the backup folder.\ndisk full");
  EXPECT_FALSE(coordinator->isBackingUp());
  // The date stands for successful backups; a failure leaves it unset.
  EXPECT_FALSE(coordinator->lastBackupDate());

  // The next backup clears it at its start.
  coordinator->backupNow();
  EXPECT_FALSE(coordinator->lastError());
  sink_.finishBackup();
  EXPECT_EQ(coordinator->lastBackupDate(), kBackupNow);
}

TEST_F(BackupCoordinatorTest, ListingFailuresSetTheTextUnlessTheFolderIsUnavailable) {
  auto coordinator = makeCoordinator();
  sink_.items = {{"/b/latest.varnopack", kBackupNow, true}};
  std::vector<BackupItem> listed;
  coordinator->listBackups([&](std::vector<BackupItem> items) { listed = std::move(items); });
  EXPECT_EQ(listed, sink_.items);

  sink_.listError = errorOf(BackupError::readFailed("permission denied"));
  // listed still holds the item from the first listing, so finding it empty shows that a failure
  // is answered with an empty list.
  coordinator->listBackups([&](std::vector<BackupItem> items) { listed = std::move(items); });
  EXPECT_THAT(listed, IsEmpty());
  EXPECT_EQ(coordinator->lastError(), "Couldn't read your backups.\npermission denied");

  // A success keeps the old text.
  sink_.listError = nullptr;
  coordinator->listBackups([&](std::vector<BackupItem> items) { listed = std::move(items); });
  EXPECT_EQ(listed.size(), 1u);
  EXPECT_EQ(coordinator->lastError(), "Couldn't read your backups.\npermission denied");
}

TEST_F(BackupCoordinatorTest, AnUnavailableFolderIsOnlyAFalseProbeAndAnEmptyList) {
  auto coordinator = makeCoordinator();
  sink_.listError = errorOf(BackupError::unavailable("/media/usb/Varno"));
  // Empty until the callback runs, which tells no answer from a false one.
  std::optional<bool> available;
  coordinator->probeAvailability([&](bool value) { available = value; });
  EXPECT_EQ(available, false);
  const std::string unavailableText =
      "The backup folder /media/usb/Varno isn't available. Connect the drive it is on, or "
      "choose another folder in Settings.";
  std::optional<std::string> reason;
  coordinator->probeFolder([&](std::optional<std::string> text) { reason = std::move(text); });
  EXPECT_EQ(reason, unavailableText);
  std::optional<std::vector<BackupItem>> listed;
  coordinator->listBackups([&](std::vector<BackupItem> items) { listed = std::move(items); });
  ASSERT_TRUE(listed);
  EXPECT_THAT(*listed, IsEmpty());
  EXPECT_FALSE(coordinator->lastError());

  coordinator->backupNow();
  // The same error that listing and probing kept quiet about does set the text when a backup meets
  // it.
  sink_.finishBackup(sink_.listError);
  EXPECT_EQ(coordinator->lastError(),
            "The backup folder /media/usb/Varno isn't available. Connect the drive it is on, or "
            "choose another folder in Settings.");

  // Other listing failures count as available; the probe leaves the text alone.
  sink_.listError = errorOf(BackupError::readFailed("x"));
  coordinator->probeAvailability([&](bool value) { available = value; });
  EXPECT_EQ(available, true);
  // reason still holds the earlier text, so nullopt has to come from the callback.
  coordinator->probeFolder([&](std::optional<std::string> text) { reason = std::move(text); });
  EXPECT_EQ(reason, std::nullopt);

  // A listing that works is a reachable folder.
  sink_.listError = nullptr;
  available.reset();
  coordinator->probeAvailability([&](bool value) { available = value; });
  EXPECT_EQ(available, true);
  reason = "not asked";
  coordinator->probeFolder([&](std::optional<std::string> text) { reason = std::move(text); });
  EXPECT_EQ(reason, std::nullopt);
  EXPECT_EQ(coordinator->lastError(),
            "The backup folder /media/usb/Varno isn't available. Connect the drive it is on, or "
            "choose another folder in Settings.");
}

TEST_F(BackupCoordinatorTest, OtherErrorsShowTheirOwnMessage) {
  // An error of another type is shown by its what text, with no fixed sentence before it.
  EXPECT_EQ(BackupCoordinator::message(std::runtime_error("pack too large")), "pack too large");
  EXPECT_EQ(BackupCoordinator::message(BackupError::readFailed("d")),
            "Couldn't read your backups.\nd");
}

TEST_F(BackupCoordinatorTest, AResultAfterTheCoordinatorWentAwayIsDropped) {
  auto coordinator = makeCoordinator();
  bool called = false;
  coordinator->backupNow([&](std::exception_ptr) { called = true; });
  coordinator.reset();
  // The sink still owns the completion, so it runs after the coordinator is gone; it must neither
  // touch that object nor call the caller's callback.
  sink_.finishBackup();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace varno::testing
