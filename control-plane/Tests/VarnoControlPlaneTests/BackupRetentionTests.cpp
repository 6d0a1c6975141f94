/*
 * Exercises the backup and pruning of files and folders in a temporary home, with a clock the
 * tests can move. The fixture puts one mcp.json in a folder; tests place stamped siblings beside
 * it, take a backup and often compare the whole listing, so that a missing and an unexpected entry
 * both show. A copy may be pruned when its name carries a valid stamp and MadeCopies has a record
 * of it, which is why some siblings are recorded and others only written. The expected names hold
 * Berlin local time, so that zone must be in force when a test starts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <vector>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/BackupRetention.hpp"
#include "VarnoControlPlane/BackupStamp.hpp"
#include "VarnoControlPlane/ControlPlaneError.hpp"
#include "VarnoControlPlane/MadeCopies.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace varno {
namespace {

using Clock = std::chrono::system_clock;

// 2024-03-15 13:30:00 UTC, which is 14:30:00 in Berlin (CET, +1).
const Clock::time_point kNow = Clock::from_time_t(1710509400);
// 30 days of 86,400 seconds each.
constexpr auto kThirtyDays = std::chrono::seconds(2592000);

class BackupRetentionTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    // The base class goes first because folder_ is built from home_.
    TemporaryHomeTest::SetUp();
    folder_ = home_ / ".cursor";
    fs::create_directories(folder_);
    file_ = folder_ / "mcp.json";
    writeFileAtomically(file_, "{\"current\":true}");
  }

  // Keeps five copies for at most thirty days. The clock callback reads now_ when it is called, so
  // a test can move the time between backups.
  BackupRetention retention() const {
    return BackupRetention(5, kThirtyDays, [this] { return now_; });
  }

  fs::path backupNamed(const std::string& suffix) const {
    return folder_ / ("mcp.json.bak-" + suffix);
  }
  // A copy made earlier by the application.
  void premake(const std::string& suffix, const std::string& content = "old") const {
    writeFileAtomically(backupNamed(suffix), content);
    // The record marks the copy as the application's own; without it pruning would leave the copy
    // alone as the user's.
    MadeCopies::record(backupNamed(suffix));
  }
  // Collected as a set because directory_iterator gives the entries in no fixed order.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  Clock::time_point now_ = kNow;
  fs::path folder_;
  fs::path file_;
};

// One instant reads as 14:30, 13:30 and 09:30 while TZ changes, so the zone must be looked up anew
// and not cached from the first call. Parsing uses the zone in force as well: 09:30 at -4 is 13:30
// UTC again.
TEST_F(BackupRetentionTest, StampIsLocalTimeInTheCurrentZone) {
  EXPECT_EQ(formatBackupStamp(kNow), "20240315-143000");
  environment_.set("TZ", "UTC");
  EXPECT_EQ(formatBackupStamp(kNow), "20240315-133000");
  environment_.set("TZ", "America/New_York");  // EDT, -4
  EXPECT_EQ(formatBackupStamp(kNow), "20240315-093000");
  EXPECT_EQ(parseBackupStamp("20240315-093000"), kNow);
}

TEST_F(BackupRetentionTest, OnlyWholeValidStampsParse) {
  EXPECT_EQ(parseBackupStamp("20240315-143000"), kNow);
  EXPECT_TRUE(parseBackupStamp("20240229-235959"));  // leap day
  // The strings fail for different reasons: wrong length, a wrong or misplaced separator, trailing
  // text, a day the month lacks (2023 has no 29 February), or a field out of range such as hour 24
  // or second 60. The one with a plus sign has the right length, and a number parser that accepts
  // signs would let it through.
  for (const char* odd :
       {"", "1710509400", "20240315-1430", "20240315_143000", "2024031-5143000", "20240315-143000 ",
        "20240315-143000.bak-20240315-143001", "20230229-120000", "20240431-120000",
        "20241301-120000", "20240015-120000", "20240315-240000", "20240315-126000",
        "20240315-123060", "+0240315-143000",
        // Beyond what the clock can count: must not overflow.
        "29991231-235959", "99991231-235959"}) {
    EXPECT_FALSE(parseBackupStamp(odd)) << '"' << odd << '"';
  }
}

TEST_F(BackupRetentionTest, BackUpCopiesTheFileBesideItKeepingItsMode) {
  // The mode is set explicitly so that the check below does not depend on the one the file was
  // created with.
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
  const auto backup = retention().backUp(file_);
  EXPECT_EQ(backup, backupNamed("20240315-143000"));
  EXPECT_EQ(readFile(backup), "{\"current\":true}");
  EXPECT_EQ(fs::status(backup).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(readFile(file_), "{\"current\":true}") << "the source stays";
}

TEST_F(BackupRetentionTest, PruningKeepsTheNewestFiveAndLeavesOddSiblingsAlone) {
  // Six earlier backups at distinct seconds within the day, plus names that share the prefix
  // but carry no valid stamp, plus another file's backup.
  for (const char* stamp : {"20240315-080000", "20240315-090000", "20240315-100000",
                            "20240315-110000", "20240315-120000", "20240315-130000"}) {
    premake(stamp);
  }
  const std::set<std::string> odd = {"mcp.json.bak-1710509400",
                                     "mcp.json.bak-20240315-080000.bak-20240315-143000",
                                     "mcp.json.bak-",
                                     "mcp.json.bak-2024-03-15",
                                     "mcp.json.bak-20240230-120000",
                                     "other.json.bak-20240101-000000"};
  for (const auto& name : odd) writeFileAtomically(folder_ / name, "odd");

  // Seven valid stamps now belong to mcp.json. The new one and those from 13:00 back to 10:00 make
  // up the five to keep, so 09:00 and 08:00 go. All are from the same day, so only the count
  // decides here, not the age.
  retention().backUp(file_);

  std::set<std::string> expected = odd;
  expected.insert({"mcp.json", "mcp.json.bak-20240315-143000", "mcp.json.bak-20240315-130000",
                   "mcp.json.bak-20240315-120000", "mcp.json.bak-20240315-110000",
                   "mcp.json.bak-20240315-100000"});
  EXPECT_EQ(entries(), expected);
}

// `cp mcp.json mcp.json.bak-$(date +%Y%m%d-%H%M%S)`: the user's own copies carry the same kind
// of name, and only the copies made here are ever pruned, however many or old.
TEST_F(BackupRetentionTest, TheUsersOwnCopiesAreNeverPruned) {
  // With the new backup there are seven stamped copies, and the first is 74 days old. Both the
  // count and the age would call for pruning; only the absence of a record holds it back.
  for (const char* stamp : {"20240101-000000", "20240315-080000", "20240315-090000",
                            "20240315-100000", "20240315-110000", "20240315-120000"}) {
    writeFileAtomically(backupNamed(stamp), "the user's");
  }
  const auto before = entries();
  const auto made = retention().backUp(file_);
  auto expected = before;
  expected.insert(made.filename().string());
  EXPECT_EQ(entries(), expected);
  // backUp() records its own copy, which is what lets a later backup prune it.
  EXPECT_TRUE(MadeCopies::recorded().contains(made));
}

TEST_F(BackupRetentionTest, BackupsOlderThanMaxAgeArePrunedEvenWhenFewerThanKeep) {
  premake("20240213-143000");  // 31 days old
  premake("20240214-150000");  // 30 days old less half an hour: still young enough
  // Three copies are fewer than the five to keep, so only age can remove one.
  retention().backUp(file_);
  EXPECT_EQ(entries(), (std::set<std::string>{"mcp.json", "mcp.json.bak-20240315-143000",
                                              "mcp.json.bak-20240214-150000"}));
}

TEST_F(BackupRetentionTest, SecondFileBackupWithinTheSameSecondReplacesTheFirst) {
  retention().backUp(file_);
  writeFileAtomically(file_, "later");
  // Stamps count whole seconds, so 14:30:00.4 gives the same name as 14:30:00. The later copy
  // takes the place of the earlier one, which leaves mcp.json and a single backup.
  now_ += 400ms;
  const auto backup = retention().backUp(file_);
  EXPECT_EQ(backup, backupNamed("20240315-143000"));
  EXPECT_EQ(readFile(backup), "later");
  EXPECT_EQ(entries().size(), 2u);
}

TEST_F(BackupRetentionTest, FailedBackUpNamesTheSourceAndDoesNotPrune) {
  premake("20240101-000000");  // would be pruned by a successful backup
  const auto missing = folder_ / "missing.json";
  try {
    retention().backUp(missing);
    // FAIL() leaves the test at once, so a backup that does not throw cannot pass unnoticed.
    FAIL() << "expected backupFailed";
  } catch (const ControlPlaneError& error) {
    EXPECT_EQ(error.kind(), ControlPlaneError::Kind::backupFailed);
    // The error carries the path of the source, not that of the copy that was to be made.
    EXPECT_EQ(error.path(), missing.string());
    EXPECT_STREQ(error.what(),
                 ("Couldn't back up " + missing.string() + ": No such file or directory").c_str());
  }
  EXPECT_TRUE(fs::exists(backupNamed("20240101-000000")));
}

// backUp() takes single files only and refuses a folder, leaving its content as it was; folders go
// through backUpDirectory().
TEST_F(BackupRetentionTest, FileBackupOfAFolderFails) {
  const auto skills = folder_ / "skills";
  fs::create_directories(skills / "inner");
  try {
    retention().backUp(skills);
    FAIL() << "expected backupFailed";
  } catch (const ControlPlaneError& error) {
    EXPECT_EQ(error.kind(), ControlPlaneError::Kind::backupFailed);
    EXPECT_EQ(error.reason(), "Is a directory");
  }
  EXPECT_TRUE(fs::is_directory(skills / "inner"));
}

// Other programs can put anything in a client file's place: a FIFO used to block the backup's
// open for ever (and the start-up with it), a device would be read without end.
TEST_F(BackupRetentionTest, OnlyRegularFilesWithinTheSizeBoundAreBackedUp) {
  const auto fifo = folder_ / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto device = folder_ / "zero.json";
  fs::create_symlink("/dev/zero", device);
  const auto large = folder_ / "large.json";
  writeFileAtomically(large, "");
  // resize_file sets the length without the test writing the content, so going one byte over the
  // bound is cheap.
  fs::resize_file(large, kMaxReadableFileSize + 1);
  for (const auto& [path, reason] :
       std::vector<std::pair<fs::path, std::string>>{{fifo, "not a regular file"},
                                                     {device, "not a regular file"},
                                                     {large, "larger than 64 MiB"}}) {
    try {
      retention().backUp(path);
      // Unlike FAIL(), this records the failure and goes on, so the remaining paths are still
      // tried.
      ADD_FAILURE() << path << " was backed up";
    } catch (const ControlPlaneError& error) {
      EXPECT_EQ(error.kind(), ControlPlaneError::Kind::backupFailed);
      EXPECT_EQ(error.reason(), reason) << path;
    }
  }
  // The listing is exact, so a partial or temporary copy left behind by a refusal would show.
  EXPECT_EQ(entries(), (std::set<std::string>{"mcp.json", "fifo.json", "zero.json", "large.json"}));
}

TEST_F(BackupRetentionTest, FolderBackupCopiesEverythingAndFailsWithinTheSameSecond) {
  const auto skills = folder_ / "skills";
  fs::create_directories(skills / "inner");
  writeFileAtomically(skills / "inner" / "SKILL.md", "# Skill");
  // The link must arrive as a link with the same relative target; following it would leave a
  // second copy of the file instead.
  fs::create_symlink("inner/SKILL.md", skills / "link.md");

  const auto backup = retention().backUpDirectory(skills);
  EXPECT_EQ(backup, folder_ / "skills.bak-20240315-143000");
  EXPECT_EQ(readFile(backup / "inner" / "SKILL.md"), "# Skill");
  ASSERT_TRUE(fs::is_symlink(backup / "link.md"));
  EXPECT_EQ(fs::read_symlink(backup / "link.md"), "inner/SKILL.md");

  writeFileAtomically(skills / "inner" / "SKILL.md", "# Changed");
  // 14:30:00.9 still gives the stamp 143000. A file backup would replace the earlier copy here,
  // but a folder backup fails and leaves it whole.
  now_ += 900ms;
  try {
    retention().backUpDirectory(skills);
    FAIL() << "expected backupFailed";
  } catch (const ControlPlaneError& error) {
    EXPECT_EQ(error.kind(), ControlPlaneError::Kind::backupFailed);
    EXPECT_STREQ(error.what(), ("Couldn't back up " + skills.string() + ": File exists").c_str());
  }
  EXPECT_EQ(readFile(backup / "inner" / "SKILL.md"), "# Skill") << "the first backup stays";

  // The clock now stands 1.9 seconds after the start, so the stamp moves on to 143001.
  now_ += 1s;
  // For a path that ends in a slash, filename() is empty, so the backup's name cannot be taken
  // from it directly.
  const auto next = retention().backUpDirectory(skills / "");  // a trailing slash names it too
  EXPECT_EQ(next, folder_ / "skills.bak-20240315-143001");
  EXPECT_EQ(readFile(next / "inner" / "SKILL.md"), "# Changed");
}

TEST_F(BackupRetentionTest, FolderBackupsArePrunedLikeFiles) {
  const auto skills = folder_ / "skills";
  fs::create_directories(skills);
  // The nested folder and file make sure that pruning removes a whole tree, not just an empty
  // folder.
  fs::create_directories(folder_ / "skills.bak-20240101-000000" / "deep");
  writeFileAtomically(folder_ / "skills.bak-20240101-000000" / "deep" / "x", "x");
  // One record for the top folder is enough; its contents need none of their own.
  MadeCopies::record(folder_ / "skills.bak-20240101-000000");
  retention().backUpDirectory(skills);
  EXPECT_FALSE(fs::exists(folder_ / "skills.bak-20240101-000000"));
}

TEST_F(BackupRetentionTest, MostRecentIsTheGreatestValidStamp) {
  EXPECT_EQ(retention().mostRecent(file_), std::nullopt) << "never backed up";
  // Both odd names are recorded as made, so the unparsable stamp alone rules them out.
  premake("1710509400");
  premake("20240315-080000.bak-20240315-090000");
  EXPECT_EQ(retention().mostRecent(file_), std::nullopt) << "odd siblings never count";
  // Made out of date order, so that neither the first nor the last one created is the right
  // answer.
  premake("20240310-120000");
  premake("20240314-120000");
  premake("20240312-120000");
  EXPECT_EQ(retention().mostRecent(file_), backupNamed("20240314-120000"));
  // A folder that does not exist gives no backup, not an error.
  EXPECT_EQ(retention().mostRecent(home_ / "nowhere" / "x.json"), std::nullopt);
}

// The second name also begins with "mcp.json.bak-", but what follows,
// "20240315-143000.bak-20240315-143005", is no whole stamp, so it does not count for mcp.json.
// Measured from the first backup's name, the rest is just "20240315-143005", and it counts there.
TEST_F(BackupRetentionTest, BackupsOfABackupDoNotMixWithTheFilesOwn) {
  const auto first = retention().backUp(file_);
  now_ += 5s;
  const auto ofBackup = retention().backUp(first);
  EXPECT_EQ(ofBackup.filename(), "mcp.json.bak-20240315-143000.bak-20240315-143005");
  EXPECT_EQ(retention().mostRecent(file_), first);
  EXPECT_EQ(retention().mostRecent(first), ofBackup);
}

}  // namespace
}  // namespace varno
