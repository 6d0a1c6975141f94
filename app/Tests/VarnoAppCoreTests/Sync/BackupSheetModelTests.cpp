/*
 * Checks BackupSheetModel, the state behind the backup sheet, against a real folder on disk, while
 * the tests control errors, clocks and the moment results arrive. A call on the sheet goes to the
 * BackupCoordinator and on to FolderBackup, whose workers reach the files through
 * BackupSheetStore; their results wait in a ManualDispatcher until settle() runs them. So a check
 * made before settle() sees the state in progress, and one made after it sees the outcome. The
 * sheet is built on first use, and resetting sheet_ closes it while the coordinator and the
 * defaults live on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Managers/Support/RelativeTime.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Support/DateTimeText.hpp"
#include "Sync/Backup/BackupCoordinator.hpp"
#include "Sync/Backup/FolderBackup.hpp"
#include "Sync/Backup/FolderBackupFileStore.hpp"
#include "Sync/CloudFolder.hpp"
#include "Sync/VarnoPackExporter.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "ViewModels/Sync/BackupSheetModel.hpp"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ListPhase = BackupSheetModel::ListPhase;
using Line = BackupSheetModel::Line;

using SheetTime = std::chrono::system_clock::time_point;
// 2025-01-31T14:05:09Z.
const SheetTime kSheetJan31{std::chrono::seconds(1'738'332'309)};
// When the sheet is looked at: five minutes after each backup the coordinator records.
const SheetTime kSheetBackupDone = kSheetJan31 + 1h;
// Relative texts count back from here: a backup recorded at kSheetBackupDone reads "5 minutes
// ago", while a pack modified at kSheetJan31 is 65 minutes old and reads "1 hour ago".
const SheetTime kSheetLookedAt = kSheetBackupDone + 5min;

// The folder's real file store, whose dated writes or listings can be made to fail.
class BackupSheetStore final : public BackupFileStore {
 public:
  // Holds a reference, so the wrapped store must outlive this one; the fixture declares realStore_
  // before store_, which gives that.
  explicit BackupSheetStore(BackupFileStore& real) : real_(real) {}
  fs::path containerDocumentsURL() override { return real_.containerDocumentsURL(); }
  void write(std::string_view data, const fs::path& url) override {
    // Goes by the file name: a "setup-" pack fails, while a write of latest.varnopack would still
    // go through. A test can therefore tell whether latest is touched once the dated write has
    // failed.
    if (failDatedWrites && url.filename().string().starts_with("setup-")) {
      throw FileError("No space left on device");
    }
    real_.write(data, url);
  }
  void remove(const fs::path& url) override { real_.remove(url); }
  std::vector<File> listBackupFiles(const fs::path& folder) override {
    // The message comes back as the second line of the sheet's error text, here under "Couldn't
    // read your backups."
    if (failListing) throw FileError("Permission denied");
    return real_.listBackupFiles(folder);
  }

  // Both flags are read at each call, so a test can flip them between two backups of the same
  // sheet.
  bool failDatedWrites = false;
  bool failListing = false;

 private:
  BackupFileStore& real_;
};

class BackupSheetModelTest : public TemporaryHomeTest {
 protected:
  BackupSheetModelTest() {
    // Runs after the members below are constructed but before the test body, so temporary files
    // placed by TMPDIR during a test land under root_. Setting the variable does not create the
    // directory, hence the next line.
    environment_.set("TMPDIR", (root_ / "tmp").string());
    fs::create_directories(root_ / "tmp");
  }

  fs::path backups() const { return dataRoot_ / "Backups"; }

  // A pack in the folder, written as a backup would be, with its modification time.
  void pack(const std::string& name, SheetTime modified) {
    fs::create_directories(backups());
    writeText(backups() / name, "pack " + name);
    // Has to follow the write, which stamps the file with the current time. File times use
    // file_clock, so the system_clock moment is converted first.
    fs::last_write_time(backups() / name, std::chrono::file_clock::from_sys(modified));
  }

  BackupSheetModel& sheet() {
    // Builds a sheet whenever there is none, so sheet_.reset() followed by sheet() gives a new one
    // over the same coordinator. A test that needs the sheet to stay closed must not call this.
    if (!sheet_) {
      sheet_ = std::make_unique<BackupSheetModel>(
          coordinator_,
          [](SheetTime moment) {
            return RelativeTime::describe(moment, kSheetLookedAt, RelativeTime::Style::named);
          },
          [](SheetTime moment) { return abbreviatedDateTime(moment, "en_US", "UTC"); });
      // Notes the phase at each notification, which catches a phase that is only passed through,
      // such as loading between two available ones; a check after settle() would miss it.
      sheet_->addObserver([this] { phases_.push_back(sheet_->listPhase()); });
    }
    return *sheet_;
  }

  // Lets every worker hand its result over and runs what follows from it, until nothing is
  // left (a backup's result starts a listing, whose result comes later again).
  void settle() {
    for (;;) {
      // Waiting comes before counting: once the workers are idle, whatever they posted is in the
      // count, so zero means finished. Counting first could return while a worker was still about
      // to post.
      backup_.waitForWork();
      if (dispatcher_.pendingCount() == 0) return;
      dispatcher_.runPending();
    }
  }

  std::vector<std::string> titles() {
    std::vector<std::string> found;
    for (const auto& row : sheet().rows()) found.push_back(row.title);
    return found;
  }

  // The order of these members matters. They are constructed from top to bottom and destroyed from
  // bottom to top, so the sheet goes before its coordinator, and the coordinator before the
  // backup, defaults and dispatcher it was given.
  fs::path dataRoot_ = root_ / "data" / "Varno";
  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  FolderBackupFileStore realStore_{defaults_, dataRoot_};
  BackupSheetStore store_{realStore_};
  NoIconPngSource icons_;
  VarnoPackExporter exporter_{icons_};
  FolderBackup backup_{store_, exporter_, dispatcher_};
  // Moves createdAt on by one minute per snapshot, which keeps the dated names apart: the first
  // backup is named 14-06-09, the second 14-07-09. A backup that fails in its dated write has used
  // up its minute too.
  int snapshots_ = 0;
  BackupCoordinator coordinator_{backup_,
                                 [this] {
                                   PortableSetup setup;
                                   setup.createdAt =
                                       kSheetJan31 + std::chrono::minutes(++snapshots_);
                                   return setup;
                                 },
                                 defaults_,
                                 dispatcher_,
                                 {},
                                 [] { return kSheetBackupDone; }};
  std::unique_ptr<BackupSheetModel> sheet_;
  std::vector<ListPhase> phases_;
};

TEST_F(BackupSheetModelTest, TheListShowsLatestFirstThenTheDatedPacksNewestFirst) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, SheetTime>> packs;
    std::vector<std::string> titles;
    // One entry per row: each row but the last has a divider below it.
    std::vector<bool> dividers;
    bool showsRefresh;
    // A new sheet of a coordinator that made no backup yet: the newest pack dates the last one.
    std::string status;
  };
  // In the first case latest is 62 minutes old when looked at, hence "1 hour ago"; notes.txt, at
  // 56 minutes, is neither listed nor used for the date. In the second, the copy is 5 minutes old
  // and dates the status line although it is listed second.
  const std::vector<Case> cases{
      {"latest and three dated packs",
       {{"setup-2025-01-31T14-06-09Z.varnopack", kSheetJan31 + 1min},
        {"setup-2025-01-31T14-08-09Z.varnopack", kSheetJan31 + 3min},
        {"latest.varnopack", kSheetJan31 + 3min},
        {"setup-2025-01-31T14-07-09Z.varnopack", kSheetJan31 + 2min},
        {"notes.txt", kSheetJan31 + 9min}},
       {"Latest backup", "setup-2025-01-31T14-08-09Z.varnopack",
        "setup-2025-01-31T14-07-09Z.varnopack", "setup-2025-01-31T14-06-09Z.varnopack"},
       {true, true, true, false},
       true,
       "Last backup 1 hour ago"},
      // Latest comes first even when an older-looking copy is newer on disk.
      {"a copy newer than latest",
       {{"latest.varnopack", kSheetJan31}, {"copy.varnopack", kSheetJan31 + 1h}},
       {"Latest backup", "copy.varnopack"},
       {true, false},
       true,
       "Last backup 5 minutes ago"},
      {"only latest",
       {{"latest.varnopack", kSheetJan31}},
       {"Latest backup"},
       {false},
       true,
       "Last backup 1 hour ago"},
      {"no packs", {{"notes.txt", kSheetJan31}}, {}, {}, false, "No backups yet"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case starts with its own files and a new sheet. The coordinator is shared, but no case
    // makes a backup, so the status has to come from the packs in the folder.
    fs::remove_all(backups());
    for (const auto& [name, modified] : test.packs) pack(name, modified);
    sheet_.reset();

    sheet().appear();
    settle();

    EXPECT_EQ(sheet().listPhase(), ListPhase::available);
    EXPECT_THAT(titles(), ElementsAreArray(test.titles));
    std::vector<bool> dividers;
    for (const auto& row : sheet().rows()) dividers.push_back(row.hasDivider);
    EXPECT_THAT(dividers, ElementsAreArray(test.dividers));
    EXPECT_EQ(sheet().showsRefresh(), test.showsRefresh);
    EXPECT_EQ(sheet().status(),
              (Line{"", test.status,
                    test.titles.empty() ? BackupTint::tertiary : BackupTint::secondary}));
    if (test.titles.empty()) {
      EXPECT_EQ(sheet().placeholder(),
                (BackupSheetModel::Placeholder{"tray", BackupTint::tertiary, "No backups yet",
                                               "Turn on automatic backups, or press “Back up "
                                               "now”."}));
    } else {
      EXPECT_EQ(sheet().placeholder(), std::nullopt);
    }
  }
}

TEST_F(BackupSheetModelTest, OnlyTheLatestRowHasTheBadgeAndEveryRowItsDate) {
  pack("setup-2025-01-31T14-06-09Z.varnopack", kSheetJan31 + 1min);
  pack("latest.varnopack", kSheetJan31 + 1min);
  sheet().appear();
  settle();

  const auto rows = sheet().rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].url, backups() / "latest.varnopack");
  EXPECT_TRUE(rows[0].isLatest);
  EXPECT_EQ(rows[0].badge, "latest");
  EXPECT_EQ(rows[0].symbol, "clock.badge.checkmark");
  EXPECT_EQ(rows[0].symbolTint, BackupTint::accent);
  EXPECT_EQ(rows[1].badge, std::nullopt);
  EXPECT_EQ(rows[1].symbol, "shippingbox");
  EXPECT_EQ(rows[1].symbolTint, BackupTint::secondary);
  // Both packs were modified at 14:06:09 UTC, so the date cannot be what puts latest first. The
  // text drops the seconds and has a narrow no-break space (U+202F) before PM; an ordinary space
  // would not match.
  for (const auto& row : rows) EXPECT_EQ(row.dateText, "Jan 31, 2025, 2:06\u202FPM");
}

TEST_F(BackupSheetModelTest, WhileLoadingTheSheetShowsTheSpinnerRowOnly) {
  pack("latest.varnopack", kSheetJan31);
  // Without a settle() the listing's result is not delivered, so the sheet stays in loading even
  // if the worker has finished. As a pack is on disk, the empty rows mean "not known yet" and not
  // "none".
  sheet().appear();

  EXPECT_EQ(sheet().listPhase(), ListPhase::loading);
  EXPECT_THAT(sheet().rows(), IsEmpty());
  EXPECT_FALSE(sheet().showsRefresh());
  EXPECT_EQ(sheet().placeholder(), std::nullopt);
  EXPECT_TRUE(sheet().isToggleEnabled());
  EXPECT_TRUE(sheet().isBackupButtonEnabled());
}

TEST_F(BackupSheetModelTest, AnUnreachableConfiguredFolderIsNeverCreatedAndDisablesTheActions) {
  fs::create_directories(root_ / "a-file-parent");
  writeText(root_ / "a-file-parent/plain-file", "not a folder");
  // Three ways to be unreachable: a directory that does not exist, a relative path, and a path
  // that names a plain file.
  const std::vector<std::string> folders{(root_ / "usb-drive").string(), "relative/Backups",
                                         (root_ / "a-file-parent/plain-file").string()};
  // Set through the coordinator while the folder is still the default one, so the loop can check
  // that the switch goes on showing "on" while it is disabled.
  coordinator_.setAutoEnabled(true);
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder);
    defaults_.setString(CloudFolder::kFolderKey, folder);
    sheet_.reset();
    sheet().appear();
    settle();

    const std::string message = "The backup folder " + folder +
                                " isn't available. Connect the drive it is on, or choose another "
                                "folder in Settings.";
    EXPECT_EQ(sheet().listPhase(), ListPhase::unavailable);
    EXPECT_EQ(sheet().unavailableHint(), message);
    EXPECT_EQ(sheet().placeholder(),
              (BackupSheetModel::Placeholder{"externaldrive.badge.xmark", BackupTint::secondary,
                                             "The backup folder isn't available", message}));
    EXPECT_FALSE(sheet().isToggleEnabled());
    EXPECT_TRUE(sheet().autoEnabled());
    EXPECT_FALSE(sheet().isBackupButtonEnabled());
    EXPECT_FALSE(sheet().showsRefresh());
    EXPECT_EQ(sheet().status(), std::nullopt);
    EXPECT_EQ(sheet().errorText(), std::nullopt);
    EXPECT_FALSE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(fs::path(folder) / "Backups"));

    // The disabled switch cannot be turned off from the sheet.
    sheet().setAutoEnabled(false);
    // Looks at the stored preference, so a call that got past the disabled switch would show here
    // even if the sheet still displayed "on".
    EXPECT_EQ(defaults_.boolean(BackupCoordinator::kAutoKey), true);
  }
  EXPECT_FALSE(fs::exists(root_ / "usb-drive"));
}

TEST_F(BackupSheetModelTest, AManualBackupShowsBackedUpAndTheNewPacksAfterPassingThroughLoading) {
  sheet().appear();
  settle();
  // Drops the loading phase of the opening list, so the one looked for below can only come from
  // the reload after the backup.
  phases_.clear();

  sheet().backUpNow();
  // The busy state holds as soon as backUpNow() returns, before any result is delivered, and it
  // disables the button against a second press.
  EXPECT_TRUE(sheet().isBackingUp());
  EXPECT_EQ(sheet().backupButtonTitle(), "Backing up…");
  EXPECT_FALSE(sheet().isBackupButtonEnabled());
  EXPECT_EQ(sheet().status(), std::nullopt);
  settle();

  EXPECT_EQ(sheet().status(), (Line{"checkmark.circle.fill", "Backed up", BackupTint::green}));
  EXPECT_EQ(sheet().backupButtonTitle(), "Back up now");
  EXPECT_TRUE(sheet().isBackupButtonEnabled());
  EXPECT_NE(std::find(phases_.begin(), phases_.end(), ListPhase::loading), phases_.end());
  EXPECT_EQ(sheet().listPhase(), ListPhase::available);
  EXPECT_THAT(titles(), ElementsAre("Latest backup", "setup-2025-01-31T14-06-09Z.varnopack"));
  EXPECT_EQ(sheet().errorText(), std::nullopt);
}

TEST_F(BackupSheetModelTest, AFailedManualBackupKeepsLatestShowsTheTwoLineErrorAndNoReload) {
  sheet().appear();
  // There is no settle() after appear(), so the opening listing and the backup are both
  // outstanding, and the one settle() below carries both to their end.
  sheet().backUpNow();
  settle();
  const std::string latestBytes = readText(backups() / "latest.varnopack");
  ASSERT_EQ(sheet().status(), (Line{"checkmark.circle.fill", "Backed up", BackupTint::green}));

  store_.failDatedWrites = true;
  phases_.clear();
  sheet().backUpNow();
  settle();

  EXPECT_EQ(sheet().errorText(),
            "Couldn't write the backup to the backup folder.\nNo space left on device");
  // The second snapshot has a later createdAt, yet latest still holds the first backup's bytes: a
  // failed dated write ends the backup before latest is replaced.
  EXPECT_EQ(readText(backups() / "latest.varnopack"), latestBytes);
  // No "Backed up": the line falls back to the last success of this coordinator.
  EXPECT_EQ(sheet().status(), (Line{"", "Last backup 5 minutes ago", BackupTint::secondary}));
  // A failed backup does not read the folder again; the rows below are still those listed after
  // the first one.
  EXPECT_EQ(std::find(phases_.begin(), phases_.end(), ListPhase::loading), phases_.end());
  EXPECT_THAT(titles(), ElementsAre("Latest backup", "setup-2025-01-31T14-06-09Z.varnopack"));

  // The next backup clears the error as it starts.
  store_.failDatedWrites = false;
  sheet().backUpNow();
  // Checked before settle(), so it is the start of the new backup that clears the error, not its
  // success.
  EXPECT_EQ(sheet().errorText(), std::nullopt);
  settle();
  EXPECT_EQ(sheet().status(), (Line{"checkmark.circle.fill", "Backed up", BackupTint::green}));
  // Latest and the dated packs of the first and third snapshots; the failed second one left no
  // row.
  EXPECT_EQ(titles().size(), 3u);
}

TEST_F(BackupSheetModelTest, AFirstBackupThatFailsShowsNoBackupsYetAndTheError) {
  // Here the very first dated write fails, so there is no earlier success for the status line to
  // fall back on, and latest must not appear without its dated pack.
  store_.failDatedWrites = true;
  sheet().appear();
  sheet().backUpNow();
  settle();

  EXPECT_EQ(sheet().status(), (Line{"", "No backups yet", BackupTint::tertiary}));
  EXPECT_EQ(sheet().errorText(),
            "Couldn't write the backup to the backup folder.\nNo space left on device");
  EXPECT_FALSE(fs::exists(backups() / "latest.varnopack"));
}

TEST_F(BackupSheetModelTest, AFailedListingShowsTheEmptyStateWithTheErrorAndNoRefresh) {
  pack("latest.varnopack", kSheetJan31);
  // The folder exists and holds a pack, but reading it fails. The phase still ends as available,
  // because unavailable is for a folder that cannot be reached; the error text is what sets this
  // apart from a folder that is really empty.
  store_.failListing = true;
  sheet().appear();
  settle();

  EXPECT_EQ(sheet().listPhase(), ListPhase::available);
  EXPECT_THAT(sheet().rows(), IsEmpty());
  EXPECT_FALSE(sheet().showsRefresh());
  ASSERT_TRUE(sheet().placeholder());
  EXPECT_EQ(sheet().placeholder()->title, "No backups yet");
  EXPECT_EQ(sheet().errorText(), "Couldn't read your backups.\nPermission denied");
  // Reachable, so the actions stay on.
  EXPECT_TRUE(sheet().isToggleEnabled());
  EXPECT_TRUE(sheet().isBackupButtonEnabled());
}

TEST_F(BackupSheetModelTest, RestoreOpensTheImportOverThePackAndClosingLeavesTheSheetAsItWas) {
  pack("latest.varnopack", kSheetJan31);
  sheet().appear();
  settle();
  phases_.clear();

  sheet().restore(backups() / "latest.varnopack");
  // restore() sets this URL and importClosed() empties it again. No import is carried out here,
  // and closing alone must not start a listing, so the cleared phases_ has to stay without a
  // loading entry.
  EXPECT_EQ(sheet().restoreURL(), backups() / "latest.varnopack");
  sheet().importClosed();
  settle();

  EXPECT_EQ(sheet().restoreURL(), std::nullopt);
  EXPECT_EQ(std::find(phases_.begin(), phases_.end(), ListPhase::loading), phases_.end());
  EXPECT_THAT(titles(), ElementsAre("Latest backup"));
}

TEST_F(BackupSheetModelTest, AnAutomaticBackupShowsOnTheSheetWithoutReloadingTheList) {
  sheet().appear();
  settle();
  sheet().setAutoEnabled(true);
  EXPECT_EQ(defaults_.boolean(BackupCoordinator::kAutoKey), true);

  // Asks the coordinator directly, so the sheet sees a backup it did not start. It shows the busy
  // state all the same, but afterwards gives the relative time instead of "Backed up", and its
  // rows stay empty although the backup succeeded.
  coordinator_.backupNow();
  EXPECT_EQ(sheet().backupButtonTitle(), "Backing up…");
  EXPECT_FALSE(sheet().isBackupButtonEnabled());
  EXPECT_EQ(sheet().status(), std::nullopt);
  settle();

  EXPECT_EQ(sheet().status(), (Line{"", "Last backup 5 minutes ago", BackupTint::secondary}));
  EXPECT_THAT(sheet().rows(), IsEmpty());
}

TEST_F(BackupSheetModelTest, AfterAnotherFolderIsChosenTheSheetSaysWhereTheEarlierBackupsAre) {
  sheet().appear();
  settle();
  sheet().backUpNow();
  settle();
  ASSERT_EQ(titles().size(), 2u);

  const fs::path chosen = root_ / "chosen";
  fs::create_directories(chosen);
  // The chosen folder exists, so it counts as reachable and merely empty, while the first two
  // packs stay in backups(). The coordinator is still the same one and knows the time of its last
  // backup, hence "5 minutes ago, in another folder".
  defaults_.setString(CloudFolder::kFolderKey, chosen.string());
  sheet_.reset();
  sheet().appear();
  settle();

  EXPECT_THAT(titles(), IsEmpty());
  const std::string where = "Earlier backups are in " + backups().string() + ".";
  EXPECT_EQ(sheet().status(),
            (Line{"", "Last backup 5 minutes ago, in another folder", BackupTint::secondary}));
  ASSERT_TRUE(sheet().placeholder());
  EXPECT_EQ(sheet().placeholder()->title, "No backups in this folder yet");
  EXPECT_EQ(sheet().hint(), where);

  // The next launch still knows where they went.
  {
    // Takes the same defaults, backup and dispatcher but has recorded no backup itself. The hint
    // still names the earlier folder, so that place is read from what was stored; the status line
    // no longer gives a time.
    BackupCoordinator relaunched{
        backup_, [] { return PortableSetup{}; }, defaults_, dispatcher_, {}};
    BackupSheetModel again(relaunched);
    again.appear();
    settle();
    EXPECT_EQ(again.status(), (Line{"", "No backups in this folder yet", BackupTint::tertiary}));
    ASSERT_TRUE(again.placeholder());
    EXPECT_EQ(again.placeholder()->title, "No backups in this folder yet");
    EXPECT_EQ(again.hint(), where);
  }

  // A backup into the chosen folder: the list and the lines agree again.
  sheet().backUpNow();
  settle();
  // Latest and one dated pack, both in the chosen folder; the two in the earlier folder are not
  // mixed in.
  EXPECT_EQ(titles().size(), 2u);
  EXPECT_EQ(sheet().status(), (Line{"checkmark.circle.fill", "Backed up", BackupTint::green}));
  EXPECT_EQ(sheet().hint(), std::nullopt);
}

TEST_F(BackupSheetModelTest, ResultsThatArriveAfterTheSheetClosedAreDropped) {
  sheet().appear();
  sheet().backUpNow();
  // Closes the sheet with the listing and the backup both started and neither result delivered.
  // settle() does not go through sheet(), so no new sheet is built, and callbacks made for the
  // closed one must not reach it.
  sheet_.reset();
  settle();

  // The coordinator, which outlives the sheet, still recorded the backup.
  EXPECT_EQ(coordinator_.lastBackupDate(), kSheetBackupDone);
  EXPECT_TRUE(fs::exists(backups() / "latest.varnopack"));
}

}  // namespace
}  // namespace varno::testing
