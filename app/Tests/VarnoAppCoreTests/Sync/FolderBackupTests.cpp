/*
 * Runs backups into a real directory under a temporary home and then reads back the files, their
 * names, dates and permissions. A backup writes a pack under a dated name, then as
 * latest.varnopack, and then prunes old packs; listing goes through the same store. The folder is
 * looked up in the user defaults at each call, so a test can redirect an existing FolderBackup by
 * setting CloudFolder::kFolderKey. Blocking calls report failures by throwing BackupError. The
 * asynchronous calls hand an exception_ptr to a callback, which runs only after waitForWork and
 * then the dispatcher's runPending.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "Managers/Support/AppLog.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Sync/Backup/BackupError.hpp"
#include "Sync/Backup/FolderBackup.hpp"
#include "Sync/Backup/FolderBackupFileStore.hpp"
#include "Sync/CloudFolder.hpp"
#include "Sync/VarnoPackExporter.hpp"
#include "Sync/VarnoPackReader.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The seconds go into the rule text as well as the creation time, so setups from different moments
// differ in content, while two calls with the same seconds give equal rules to compare a read pack
// with.
PortableSetup setupAt(std::int64_t seconds) {
  PortableSetup setup;
  setup.createdAt = PortableSetup::Date(std::chrono::seconds(seconds));
  setup.origin = Origin{"1.0.0", std::nullopt};
  setup.rules = {{"style.md", "# Style " + std::to_string(seconds) + "\n", true, true}};
  return setup;
}

// 2025-01-31T14:05:09Z.
constexpr std::int64_t kJan31 = 1'738'332'309;

// The file store of the folder, whose writes can be made to fail by target name.
class FlakyStore final : public BackupFileStore {
 public:
  // Keeps only a reference, so the wrapped store has to outlive this one.
  explicit FlakyStore(BackupFileStore& real) : real_(real) {}
  fs::path containerDocumentsURL() override { return real_.containerDocumentsURL(); }
  void write(std::string_view data, const fs::path& url) override {
    // The match is by prefix: "setup-" fails each dated pack and lets latest.varnopack through,
    // "latest" does the reverse. The throw comes before forwarding, so a refused write leaves the
    // disk untouched.
    if (url.filename().string().starts_with(failWritesTo)) throw FileError("disk full");
    real_.write(data, url);
  }
  void remove(const fs::path& url) override { real_.remove(url); }
  std::vector<File> listBackupFiles(const fs::path& folder) override {
    if (failListing) throw FileError("listing refused");
    return real_.listBackupFiles(folder);
  }

  // A prefix that no file name in these tests starts with, so writes pass by default. An empty
  // string would not do, because every name starts with it.
  std::string failWritesTo = "\x01";
  bool failListing = false;

 private:
  BackupFileStore& real_;
};

// Wires a FolderBackup to a data root that does not exist yet and gives it a private temporary
// folder, so that a leftover temporary pack shows up as a non-empty directory.
class FolderBackupTest : public TemporaryHomeTest {
 protected:
  FolderBackupTest() {
    environment_.set("TMPDIR", (root_ / "tmp").string());
    fs::create_directories(root_ / "tmp");
  }

  fs::path backups() const { return dataRoot_ / "Backups"; }

  // Sorted because directory_iterator promises no order. It shows whatever is on disk, foreign
  // files included, and throws if the folder has not been created.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(backups())) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  // Left in the order the listing gave, since that order is itself under test.
  std::vector<std::string> listedNames() {
    std::vector<std::string> found;
    for (const auto& item : backup_.listBackupsNow()) found.push_back(item.url.filename());
    return found;
  }

  // Listing and pruning go by modification time, and packs written within one test run would have
  // nearly equal ones. file_clock may count from another epoch than system_clock, hence the
  // conversion.
  void setDate(const std::string& name, std::int64_t seconds) {
    fs::last_write_time(
        backups() / name,
        std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
  }

  // Declaration order is construction order here: realStore_ takes defaults_ and dataRoot_, store_
  // wraps realStore_, and backup_ takes store_, exporter_ and dispatcher_. Destruction runs
  // backwards, so backup_ goes while everything it refers to still exists.
  fs::path dataRoot_ = root_ / "data" / "Varno";
  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  FolderBackupFileStore realStore_{defaults_, dataRoot_};
  FlakyStore store_{realStore_};
  NoIconPngSource icons_;
  VarnoPackExporter exporter_{icons_};
  FolderBackup backup_{store_, exporter_, dispatcher_};
};

TEST_F(FolderBackupTest, DatedNameIsTheCreationTimeInUtcWithDashes) {
  // The fraction is cut off, not rounded: 14:05:09.999 still gives 09, where rounding would give
  // 14-05-10.
  EXPECT_EQ(FolderBackup::datedName(PortableSetup::Date(std::chrono::seconds(kJan31)) +
                                    std::chrono::milliseconds(999)),
            "setup-2025-01-31T14-05-09Z.varnopack");
}

TEST_F(FolderBackupTest, WritesTheDatedPackAndLatestAsOneReadablePack) {
  backup_.backupNow(setupAt(kJan31));

  EXPECT_THAT(names(), ElementsAre("latest.varnopack", "setup-2025-01-31T14-05-09Z.varnopack"));
  // Both names hold the same bytes, so reading either one back checks the other too.
  EXPECT_EQ(readFile(backups() / "latest.varnopack"),
            readFile(backups() / "setup-2025-01-31T14-05-09Z.varnopack"));
  VarnoPackReader reader;
  EXPECT_EQ(reader.read(backups() / "latest.varnopack").rules, setupAt(kJan31).rules);
  // The temporary pack is gone.
  EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
}

TEST_F(FolderBackupTest, TheSameSecondReplacesTheDatedPack) {
  backup_.backupNow(setupAt(kJan31));
  auto second = setupAt(kJan31);
  second.rules[0].markdown = "# Second\n";
  // 400 ms later is still second 09, so both backups get the same dated name and the later content
  // wins.
  second.createdAt += std::chrono::milliseconds(400);
  backup_.backupNow(second);

  EXPECT_THAT(names(), ElementsAre("latest.varnopack", "setup-2025-01-31T14-05-09Z.varnopack"));
  VarnoPackReader reader;
  EXPECT_EQ(reader.read(backups() / "setup-2025-01-31T14-05-09Z.varnopack").rules[0].markdown,
            "# Second\n");
}

TEST_F(FolderBackupTest, KeepsLatestAndTheTenNewestListedLatestFirstThenNewestFirst) {
  fs::create_directories(backups());
  writeFileAtomically(backups() / "notes.txt", "not a pack");
  std::vector<std::string> dated;
  for (int index = 0; index < 12; ++index) {
    // One minute apart, so that each of the twelve backups gets a dated name of its own.
    const auto setup = setupAt(kJan31 + index * 60);
    backup_.backupNow(setup);
    const auto name = FolderBackup::datedName(setup.createdAt);
    // Modification times follow the creation times, whatever the clock did meanwhile.
    setDate(name, kJan31 + index * 60);
    dated.push_back(name);
  }

  // Twelve dated packs less the ten kept leaves the first two to be pruned. Neither
  // latest.varnopack nor the foreign notes.txt counts towards the ten, and notes.txt is not
  // deleted either.
  std::vector<std::string> expected(dated.begin() + 2, dated.end());
  expected.push_back("latest.varnopack");
  expected.push_back("notes.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_THAT(names(), ElementsAreArray(expected));

  std::vector<std::string> listed{"latest.varnopack"};
  // Walks from index 11 down to index 2: newest first, without the two pruned packs.
  listed.insert(listed.end(), dated.rbegin(), dated.rend() - 2);
  EXPECT_THAT(listedNames(), ElementsAreArray(listed));
  const auto items = backup_.listBackupsNow();
  EXPECT_TRUE(items.front().isLatest);
  // Behind latest comes the twelfth backup, index 11, dated 11 * 60 = 660 seconds after the first.
  EXPECT_EQ(items[1].date,
            std::chrono::system_clock::time_point(std::chrono::seconds(kJan31 + 660)));
}

TEST_F(FolderBackupTest, APackUnderAnotherNameIsListedAndCountsTowardsTheTen) {
  for (int index = 0; index < 10; ++index) {
    backup_.backupNow(setupAt(kJan31 + index * 60));
    // The dates run from +1000 to +1009 in creation order, all older than the copy's +2000, so the
    // copy sorts directly behind latest.
    setDate(FolderBackup::datedName(setupAt(kJan31 + index * 60).createdAt), kJan31 + 1000 + index);
  }
  writeFileAtomically(backups() / "copy.varnopack", "pack bytes");
  setDate("copy.varnopack", kJan31 + 2000);

  const auto items = backup_.listBackupsNow();
  // Latest, ten dated packs and the copy. Eleven packs now count towards the ten, yet all are
  // still there, because pruning belongs to a backup and not to a listing.
  ASSERT_EQ(items.size(), 12u);
  EXPECT_EQ(items[1].url, backups() / "copy.varnopack");
  EXPECT_FALSE(items[1].isLatest);

  // One more: the copy and the new pack are among the ten newest, so the two oldest go.
  backup_.backupNow(setupAt(kJan31 + 3000));
  // Latest plus ten. Twelve packs competed: the ten earlier ones, the copy and the new one, so
  // indexes 0 and 1 were removed.
  EXPECT_EQ(names().size(), 11u);
  EXPECT_TRUE(fs::exists(backups() / "copy.varnopack"));
  EXPECT_FALSE(fs::exists(backups() / FolderBackup::datedName(setupAt(kJan31).createdAt)));
  EXPECT_FALSE(fs::exists(backups() / FolderBackup::datedName(setupAt(kJan31 + 60).createdAt)));
}

TEST_F(FolderBackupTest, FilesToPruneKeepsListingOrderForEqualDatesAndUnreadableDatesGoFirst) {
  const auto at = [](std::int64_t seconds) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
  };
  // Newest first the order is d(9), a(5), c(5), e(1), b(distant past). Keeping two spares d and a,
  // and the rest comes back in that same order. The tie between a and c is settled by input order,
  // which takes a stable sort.
  const std::vector<BackupFileStore::File> files{
      {"a", at(5)}, {"b", BackupItem::distantPast()}, {"c", at(5)}, {"d", at(9)}, {"e", at(1)}};
  EXPECT_THAT(FolderBackup::filesToPrune(files, 2), ElementsAre("c", "e", "b"));
  EXPECT_THAT(FolderBackup::filesToPrune(files, 5), IsEmpty());
}

TEST_F(FolderBackupTest, AFreshRootGivesTheFolderAndAnEmptyList) {
  // Listing creates the missing folder on its way instead of reporting an error, as the next check
  // shows.
  EXPECT_THAT(backup_.listBackupsNow(), IsEmpty());
  EXPECT_TRUE(fs::is_directory(backups()));
}

TEST_F(FolderBackupTest, TheConfiguredCloudFolderHoldsTheBackups) {
  const fs::path cloud = root_ / "cloud";
  fs::create_directories(cloud);
  defaults_.setString(CloudFolder::kFolderKey, cloud.string());

  backup_.backupNow(setupAt(kJan31));

  // The packs go into a Backups subfolder of the configured folder, and the default place under
  // the data root is not even created.
  EXPECT_TRUE(fs::exists(cloud / "Backups" / "latest.varnopack"));
  EXPECT_FALSE(fs::exists(backups()));
}

TEST_F(FolderBackupTest, AConfiguredFolderThatIsNotThereIsUnavailableAndNeverCreated) {
  fs::create_directories(root_ / "file-parent");
  writeFileAtomically(root_ / "file-parent" / "plain", "x");
  // Three ways to be unusable: an absolute path with nothing there, a relative path, and a path to
  // a regular file. Creating a missing one could fill the empty mount point of a drive that is not
  // attached.
  for (const std::string& folder : {(root_ / "unmounted").string(), std::string("relative/folder"),
                                    (root_ / "file-parent" / "plain").string()}) {
    SCOPED_TRACE(folder);
    defaults_.setString(CloudFolder::kFolderKey, folder);
    try {
      backup_.backupNow(setupAt(kJan31));
      ADD_FAILURE() << "the backup was written";
    } catch (const BackupError& error) {
      // The error carries the configured text unchanged, so the user sees the setting as entered.
      EXPECT_EQ(error, BackupError::unavailable(folder));
    }
    EXPECT_THROW(backup_.listBackupsNow(), BackupError);
  }
  EXPECT_FALSE(fs::exists(root_ / "unmounted"));
  // A relative folder would resolve against the working directory, so that is where a wrongly
  // created one would appear.
  EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));
  EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
}

TEST_F(FolderBackupTest, AFailedDatedWriteLeavesLatestAsItWas) {
  backup_.backupNow(setupAt(kJan31));
  const std::string before = readFile(backups() / "latest.varnopack");

  // The dated pack is written first, so its failure ends the backup before latest.varnopack is
  // touched.
  store_.failWritesTo = "setup-";
  try {
    backup_.backupNow(setupAt(kJan31 + 60));
    ADD_FAILURE() << "the backup succeeded";
  } catch (const BackupError& error) {
    EXPECT_EQ(error, BackupError::writeFailed("disk full"));
  }
  EXPECT_EQ(readFile(backups() / "latest.varnopack"), before);

  // The reverse case: the dated pack is already in place when latest fails, so the backup throws
  // but the new setup is still on disk.
  store_.failWritesTo = "latest";
  EXPECT_THROW(backup_.backupNow(setupAt(kJan31 + 120)), BackupError);
  EXPECT_TRUE(fs::exists(backups() / FolderBackup::datedName(setupAt(kJan31 + 120).createdAt)));
}

TEST_F(FolderBackupTest, AFailedListingPrunesNothingDuringABackupAndIsReadFailedWhenListing) {
  store_.failListing = true;
  // The listing serves only the pruning here, after both packs are written, so its failure must
  // not turn a finished backup into an error.
  EXPECT_NO_THROW(backup_.backupNow(setupAt(kJan31)));
  try {
    backup_.listBackupsNow();
    ADD_FAILURE() << "the listing succeeded";
  } catch (const BackupError& error) {
    EXPECT_EQ(error, BackupError::readFailed("listing refused"));
  }
}

TEST_F(FolderBackupTest, ALinkInAPacksPlaceIsReplacedNeverWrittenThroughAndNeverListed) {
  const fs::path own = root_ / "own-dotfile";
  writeFileAtomically(own, "export KEEP=1\n");
  fs::create_directories(backups());
  // Links occupy both kinds of name, latest and dated, and lead to a file outside the folder whose
  // text must survive.
  fs::create_symlink(own, backups() / "latest.varnopack");
  fs::create_symlink(own, backups() / "setup-2020-01-01T00-00-00Z.varnopack");

  {
    // The capture is confined to this block, so only the lines of this one listing are counted:
    // one for each skipped link.
    ScopedAppLogCapture log;
    EXPECT_THAT(listedNames(), IsEmpty());
    EXPECT_THAT(log.lines(), UnorderedElementsAre(HasSubstr("latest.varnopack: a link"),
                                                  HasSubstr("00Z.varnopack: a link")));
  }

  backup_.backupNow(setupAt(kJan31));
  // Opening the link for writing would have overwritten this file; the backup put a new file in
  // place of the directory entry.
  EXPECT_EQ(readFile(own), "export KEEP=1\n");
  EXPECT_FALSE(fs::is_symlink(backups() / "latest.varnopack"));
  VarnoPackReader reader;
  EXPECT_EQ(reader.read(backups() / "latest.varnopack").rules, setupAt(kJan31).rules);
  // The link dated 2020 stays out of the list after the backup too.
  EXPECT_THAT(listedNames(),
              ElementsAre("latest.varnopack", "setup-2025-01-31T14-05-09Z.varnopack"));
}

TEST_F(FolderBackupTest, ABackupsFolderThatIsALinkFailsWhileAChosenRootThatIsALinkIsUsed) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(dataRoot_);
  fs::create_symlink(elsewhere, backups());
  try {
    backup_.backupNow(setupAt(kJan31));
    ADD_FAILURE() << "the backup went through the link";
  } catch (const BackupError& error) {
    // The same obstacle is reported by operation: writeFailed from a backup, readFailed from a
    // listing.
    EXPECT_EQ(error.kind(), BackupError::Kind::writeFailed);
    EXPECT_THAT(error.text(), HasSubstr(backups().string() + ": it is a link"));
  }
  try {
    backup_.listBackupsNow();
    ADD_FAILURE() << "the listing went through the link";
  } catch (const BackupError& error) {
    EXPECT_EQ(error.kind(), BackupError::Kind::readFailed);
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // The folder the user chose is theirs to place anywhere, a link included.
  const fs::path drive = root_ / "drive";
  fs::create_directories(drive);
  fs::create_symlink(drive, root_ / "chosen");
  // From here the default place, whose Backups entry is still a link, is out of use. Only Backups
  // itself is refused as a link, not the folder above it.
  defaults_.setString(CloudFolder::kFolderKey, (root_ / "chosen").string());
  backup_.backupNow(setupAt(kJan31));
  EXPECT_TRUE(fs::is_regular_file(drive / "Backups" / "latest.varnopack"));
}

// The setup a pack holds (every value the store holds literally) is never where another account
// can read it: not on its way through the shared temporary folder, nor once kept.
TEST_F(FolderBackupTest, NoOtherAccountCanReadAPackOnItsWayOrKept) {
  // With this mask, files made without an explicit mode end up readable by everyone, so the checks
  // below pass only if the code restricts them itself. The mask belongs to the whole process and
  // is put back after the watcher has joined.
  const mode_t umaskBefore = ::umask(022);
  // The temporary folder as every account shares it: world-writable and sticky.
  const fs::path shared = root_ / "tmp";
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  fs::create_directories(backups());
  // A pack an older program left readable by all, in a folder all could enter; its date keeps
  // it among the ten newest.
  const std::string old = "setup-2020-01-01T00-00-00Z.varnopack";
  writeFileAtomically(backups() / old, "old pack");
  setDate(old, 4'102'444'800);
  fs::permissions(backups(), static_cast<fs::perms>(0755));

  // Another account watching both folders: every new entry it could read or enter, as it saw it.
  const auto openToOthers = [](const fs::path& path) {
    struct stat status {};
    // lstat judges the entry itself and not a link's target. An entry that vanished before the
    // call counts as not open, which is normal while packs are being moved.
    return ::lstat(path.c_str(), &status) == 0 && (status.st_mode & (S_IROTH | S_IXOTH)) != 0;
  };
  std::atomic<bool> stop{false};
  // Needs no lock: the watcher alone touches it until join, and the test reads it only afterwards.
  std::vector<std::string> exposed;
  std::thread watcher([&] {
    while (!stop.load()) {
      for (const fs::path& folder : {shared, backups()}) {
        // Nobody else can get at what lies in a folder closed to others, so its entries do not
        // count. The backups folder starts at 0755 and is scanned until a backup narrows it.
        if (!openToOthers(folder)) continue;
        // The folders change during the scan, so errors have to end it quietly; an exception
        // leaving the thread function would terminate the process.
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
          if (it->path().filename() != old && openToOthers(it->path())) {
            exposed.push_back(it->path().string());
          }
        }
      }
    }
  });
  // An exposure may last only a moment, so many backups give the watcher many chances to catch
  // one.
  for (int index = 0; index < 150; ++index) backup_.backupNow(setupAt(kJan31 + index));
  stop = true;
  watcher.join();
  ::umask(umaskBefore);

  EXPECT_THAT(exposed, IsEmpty());
  EXPECT_TRUE(fs::is_empty(shared));
  EXPECT_EQ(fs::status(backups()).permissions() & fs::perms::all, fs::perms::owner_all);
  for (const auto& entry : fs::directory_iterator(backups())) {
    SCOPED_TRACE(entry.path().filename().string());
    // This covers the old pack as well, so a backup also narrows the mode of a kept pack it did
    // not write.
    EXPECT_EQ(entry.status().permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST_F(FolderBackupTest, ResultsComeBackOnTheDispatcher) {
  // The optional tells "not called yet" from "called without an error", since success arrives as a
  // null exception_ptr.
  std::optional<std::exception_ptr> backedUp;
  backup_.backup(setupAt(kJan31), [&](std::exception_ptr error) { backedUp = error; });
  backup_.waitForWork();
  // The work is finished here, but its result waits in the dispatcher's queue until runPending.
  EXPECT_FALSE(backedUp);
  dispatcher_.runPending();
  ASSERT_TRUE(backedUp);
  EXPECT_FALSE(*backedUp);

  std::vector<BackupItem> listed;
  backup_.listBackups([&](std::exception_ptr error, std::vector<BackupItem> items) {
    EXPECT_FALSE(error);
    listed = std::move(items);
  });
  backup_.waitForWork();
  dispatcher_.runPending();
  EXPECT_EQ(listed.size(), 2u);

  defaults_.setString(CloudFolder::kFolderKey, (root_ / "gone").string());
  std::exception_ptr failure;
  // With the asynchronous call a missing folder is not thrown at the caller; it reaches the
  // callback as an exception_ptr.
  backup_.backup(setupAt(kJan31), [&](std::exception_ptr error) { failure = error; });
  backup_.waitForWork();
  dispatcher_.runPending();
  EXPECT_THROW(std::rethrow_exception(failure), BackupError);
}

}  // namespace
}  // namespace varno::testing
