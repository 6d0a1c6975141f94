/*
 * Shows the Backup sheet on the main window's overlay host and checks its restore buttons, its
 * automatic switch and "Back up now" against a real folder backup. The sheet is given two
 * callbacks, and the tests record what reaches them instead of opening an import. Backup work runs
 * apart from the window and hands its outcome to the dispatcher, so nothing in the sheet moves on
 * until settle() runs it. A shared folder has to be stored before present() if the sheet is to
 * open on it.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "MainWindowTest.hpp"
#include "Sync/Backup/BackupCoordinator.hpp"
#include "Sync/Backup/FolderBackup.hpp"
#include "Sync/Backup/FolderBackupFileStore.hpp"
#include "Sync/CloudFolder.hpp"
#include "Sync/VarnoPackExporter.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "Views/Components/ToggleSwitch.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Sync/BackupSettings.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

using testing::writeText;

// The Backup sheet over the main window's overlay host, on a coordinator over a folder of the
// temporary home; "Restore" records what it would open.
class BackupSettingsTest : public testing::MainWindowTest {
 protected:
  fs::path backups() const { return dataRoot_ / "Backups"; }

  // The content is no real pack; the tests need just the name and the time. The base time is
  // 14:05:09 UTC on 31 January 2025, so one minute after gives 14:06:09, the time in the name of
  // the setup pack below.
  void pack(const std::string& name, int minutesAfter) {
    fs::create_directories(backups());
    writeText(backups() / name, "pack " + name);
    // Set after the write, which would otherwise leave the current time on the file.
    fs::last_write_time(backups() / name,
                        std::chrono::file_clock::from_sys(std::chrono::sys_seconds(
                            std::chrono::seconds(1'738'332'309 + 60 * minutesAfter))));
  }

  // Puts the sheet up and lets its first listing arrive before returning it. Null if the overlay
  // shows something else.
  BackupSettings* present() {
    overlay().present([this](OverlayHost::Dismiss dismiss) {
      return new BackupSettings(
          coordinator_,
          [this, dismiss] {
            // Counted before the overlay takes the sheet down, so a test can tell that it closed
            // through this callback, and how often.
            ++dismissed_;
            dismiss();
          },
          [this](const fs::path& pack, std::function<void()> closed) {
            // Keeps the closing callback for the test to call, which plays the part of an Import
            // sheet being closed.
            opened_.push_back(pack);
            closeImport_ = std::move(closed);
          });
    });
    auto* sheet = dynamic_cast<BackupSettings*>(overlay().content());
    settle();
    return sheet;
  }

  // Lets the backup's work hand its outcome over, and runs what follows from it.
  void settle() {
    // Waiting comes before the count: with work still running, an empty queue would not mean that
    // all is done. The loop goes round again because a result that has run may start more work.
    for (;;) {
      backup_.waitForWork();
      if (dispatcher_.pendingCount() == 0) return;
      dispatcher_.runPending();
    }
  }

  // The members below build on one another in this order, the store on the root, the backup on the
  // store and the coordinator on the backup, and are destroyed in reverse.
  fs::path dataRoot_ = root_ / "data" / "Varno";
  FolderBackupFileStore store_{storage_, dataRoot_};
  NoIconPngSource icons_;
  VarnoPackExporter exporter_{icons_};
  FolderBackup backup_{store_, exporter_, dispatcher_};
  BackupCoordinator coordinator_{
      backup_, [] { return PortableSetup{}; }, storage_, dispatcher_, {}};
  int dismissed_ = 0;
  std::vector<fs::path> opened_;
  std::function<void()> closeImport_;
};

TEST_F(BackupSettingsTest, RestoreOpensTheImportSheetForThatPackAndReturnIsDone) {
  pack("latest.varnopack", 2);
  pack("setup-2025-01-31T14-06-09Z.varnopack", 1);
  auto* sheet = present();
  ASSERT_NE(sheet, nullptr);

  // The newer pack comes first, so the second button belongs to the one dated a minute earlier.
  const auto restores = sheet->findChildren<QPushButton*>("backupRestoreButton");
  ASSERT_EQ(restores.size(), 2);
  QTest::mouseClick(restores[1], Qt::LeftButton);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], backups() / "setup-2025-01-31T14-06-09Z.varnopack");
  // The model remembers the pack for as long as its import is open, and forgets it when the
  // closing callback runs.
  EXPECT_EQ(sheet->model().restoreURL(), opened_[0]);
  closeImport_();
  EXPECT_EQ(sheet->model().restoreURL(), std::nullopt);
  EXPECT_TRUE(overlay().isPresenting());

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(dismissed_, 1);
  EXPECT_FALSE(overlay().isPresenting());
}

TEST_F(BackupSettingsTest, AnUnavailableFolderDisablesTheSwitchAndTheButtonAndSaysWhy) {
  // The folder is named but not created, which is what makes it unavailable.
  storage_.setString(CloudFolder::kFolderKey, (root_ / "usb-drive").string());
  auto* sheet = present();
  ASSERT_NE(sheet, nullptr);

  auto* autoSwitch = sheet->findChild<ToggleSwitch*>("backupAutoSwitch");
  ASSERT_NE(autoSwitch, nullptr);
  EXPECT_FALSE(autoSwitch->isEnabled());
  // A click on a disabled switch must change nothing in the coordinator either.
  QTest::mouseClick(autoSwitch, Qt::LeftButton);
  EXPECT_FALSE(coordinator_.autoEnabled());
  EXPECT_FALSE(sheet->findChild<QPushButton*>("backupNowButton")->isEnabled());
  const QString why = QString::fromStdString(
      "The backup folder " + (root_ / "usb-drive").string() +
      " isn't available. Connect the drive it is on, or choose another folder in Settings.");
  EXPECT_EQ(sheet->findChild<QLabel*>("backupUnavailableHint")->text(), why);
  EXPECT_EQ(sheet->findChild<QLabel*>("backupPlaceholderTitle")->text(),
            "The backup folder isn't available");
  EXPECT_EQ(sheet->findChild<QLabel*>("backupPlaceholderMessage")->text(), why);

  // Reachable again: the switch acts on the application's coordinator at once.
  fs::create_directories(root_ / "usb-drive");
  // The folder's return is noticed by this reload; the sheet stays open and its switch is the same
  // widget as before.
  sheet->model().reloadList();
  settle();
  EXPECT_TRUE(autoSwitch->isEnabled());
  QTest::mouseClick(autoSwitch, Qt::LeftButton);
  EXPECT_TRUE(coordinator_.autoEnabled());
  EXPECT_EQ(storage_.boolean(BackupCoordinator::kAutoKey), true);
}

// "Back up now" is off while it works: the keys wait and come back to it, so Return backs up
// again instead of acting on the switch or button beside it.
TEST_F(BackupSettingsTest, BackUpNowKeepsTheKeysThroughTheBackup) {
  auto* sheet = present();
  ASSERT_NE(sheet, nullptr);
  auto* button = sheet->findChild<QPushButton*>("backupNowButton");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);
  // Certain even if the backup has already finished, as its outcome waits in the dispatcher until
  // settle().
  EXPECT_FALSE(button->isEnabled());
  settle();
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), button);
  EXPECT_TRUE(overlay().isPresenting());

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_FALSE(button->isEnabled()) << "Space backs up again";
  EXPECT_FALSE(coordinator_.autoEnabled()) << "the switch beside it is left alone";
  // Lets the second backup finish before the fixture is taken down.
  settle();
}

}  // namespace
}  // namespace varno
