// The settings' Sync tab over the real snapshot, pack writer, reader and applier: the chooser
// decides whether the Import sheet opens, Return presses each sheet's default button, the
// Backup sheet's "Restore" opens the real Import sheet, the folder row writes its key and the
// recovery section acts on a real onboarding snapshot.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <future>
#include <memory>
#include <mutex>

#include "Managers/Home/AgentDirectoryManager.hpp"
#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "Managers/Support/BackgroundWork.hpp"
#include "Managers/Wiring/ClientProfile.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Sync/Backup/BackupCoordinator.hpp"
#include "Sync/Backup/FolderBackup.hpp"
#include "Sync/Backup/FolderBackupFileStore.hpp"
#include "Sync/CloudFolder.hpp"
#include "Sync/Setup/LiveSetupApplier.hpp"
#include "Sync/Setup/LiveSetupSnapshotter.hpp"
#include "Sync/VarnoPackExporter.hpp"
#include "Sync/VarnoPackReader.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "ViewModels/Sync/SetupPortability.hpp"
#include "Views/Components/FilePicker.hpp"
#include "Views/Components/FolderPicker.hpp"
#include "Views/Settings/SettingsWindow.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Sync/BackupSettings.hpp"
#include "Views/Sync/ExportSheet.hpp"
#include "Views/Sync/ImportSheet.hpp"
#include "Views/Sync/SyncPane.hpp"
#include "WidgetTestContext.hpp"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;

// Answers every chooser at once with what the test set, and remembers what it was asked.
class SyncPanePickers final : public FilePicker, public FolderPicker {
 public:
  // An empty answer stands for a cancelled chooser. The request is noted either way, so a test can
  // check the titles and names that were asked for.
  std::optional<fs::path> chooseFile(const FileRequest& request, QWidget*) override {
    asked.push_back(request);
    return open;
  }
  std::optional<fs::path> chooseSaveFile(const FileRequest& request, QWidget*) override {
    asked.push_back(request);
    return save;
  }
  // Folder requests are not noted; "asked" holds the file choosers' requests, for opening and for
  // saving alike.
  std::optional<fs::path> chooseFolder(const FolderRequest&, QWidget*) override { return folder; }

  std::optional<fs::path> open;
  std::optional<fs::path> save;
  std::optional<fs::path> folder;
  std::vector<FileRequest> asked;
};

// An applier whose write waits until the test lets it finish, as a large setup would.
class SlowApplier final : public SetupApplier {
 public:
  // Blocks the worker that calls it until release(). A promise gives out its future once, so one
  // SlowApplier serves a single write. The report lists each server of the setup and ignores the
  // choices.
  ApplyReport write(const PortableSetup& setup, const ImportChoices&) override {
    release_.get_future().wait();
    ApplyReport report;
    for (const auto& server : setup.servers) report.installed.push_back(server.name);
    return report;
  }
  void publish() override { ++published; }
  // Both the test and its clean-up call this. Setting a promise twice throws, so call_once lets
  // the first call through and drops the second. Releasing before the write begins works too,
  // since the promise keeps its value.
  void release() {
    std::call_once(released_, [this] { release_.set_value(); });
  }
  int published = 0;

 private:
  std::promise<void> release_;
  std::once_flag released_;
};

// Holds the real parts of setup export, import and backup over the temporary home, with choosers
// that answer by themselves. The settings window is made on first use, so a test can prepare
// files, storage and the context before the window reads them.
class SyncPaneTest : public WidgetTest {
 protected:
  SyncPaneTest() {
    // Temporary files go under the test's own root, and the folder is made at once so that it
    // exists when something needs it.
    environment_.set("TMPDIR", (root_ / "tmp").string());
    fs::create_directories(root_ / "tmp");
    // The context points at members of this fixture, so they must outlive the window built from
    // it. A test that swaps one has to do so before its first call to settings().
    context_.portability = &portability_;
    context_.filePicker = &pickers_;
    context_.folderPicker = &pickers_;
    context_.backups = &coordinator_;
    servers_.loadServers();
  }

  // The window goes first, because it uses the members below it; then the workers and the harvests
  // of servers finish while the objects they work on still exist.
  ~SyncPaneTest() override {
    settings_.reset();
    work_.waitForWorkers();
    servers_.waitForHarvestWorkers();
  }

  // Makes the window at the first call and returns the same one afterwards. A test that needs the
  // pane to look at the disk again resets settings_, and the next call builds a new window;
  // pointers found in the old one are then invalid.
  SettingsWindow& settings() {
    if (!settings_) {
      settings_ = std::make_unique<SettingsWindow>(context_);
      // The recovery section over this home's onboarding snapshot.
      settings_->setPaneMaker(
          SettingsTab::sync, [this](AppContext& context, SettingsWindow& window) {
            // Copied into each function below, so the pane's recovery actions hold their own set
            // of paths and share the snapshot that a test captures with safetyEnv().
            const SafetyEnv env = safetyEnv();
            return new SyncPane(context, *window.overlayHost(),
                                {[env] { return OnboardingSafety::backupExists(env); },
                                 [env] { return OnboardingSafety::restore(env); },
                                 [env] { return OnboardingSafety::eject(env); },
                                 [env] {
                                   // A vault that holds every secret the store names.
                                   return OnboardingSafety::ejectPreview(
                                       env, [](const std::string&) { return true; });
                                 }});
          });
      settings_->show();
      // Key presses in these tests go to QApplication::focusWidget(), which is null unless a
      // window is active.
      QApplication::setActiveWindow(settings_.get());
      settings_->showTab(SettingsTab::sync);
    }
    return *settings_;
  }

  template <typename Widget>
  Widget* find(const char* name) {
    // Searches the whole window, with any sheet on it, and gives the first match. A missing widget
    // is reported here and null is returned. Where a sheet and the pane use the same name, search
    // from the sheet instead.
    auto* found = settings().findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // Both the test's capture and the pane use this, so they agree on where the snapshot and the
  // client files are.
  SafetyEnv safetyEnv() const {
    return OnboardingSafety::makeEnv(home_, ClientProfile::all(),
                                     home_ / ".agent/router_config.json", home_ / ".agent/skills",
                                     home_ / ".agent/rules");
  }

  OverlayHost& overlay() { return *settings().overlayHost(); }

  // Lets every worker hand its result over and runs what follows from it, until nothing is
  // left (a listing's result may start another).
  void settle() {
    // Two sources of work hand results to the same dispatcher, so both are waited for before the
    // queue is counted; a queue found empty earlier could still fill.
    for (;;) {
      work_.waitForWorkers();
      backup_.waitForWork();
      if (dispatcher_.pendingCount() == 0) return;
      dispatcher_.runPending();
    }
  }

  // The recovery section's outcome on show now, by one of its texts.
  bool feedbackShows(const QString& text) {
    // A replaced outcome waits for its deferred deletion and would still be found beside the new
    // one. Running those deletions first makes the count below mean what is on show.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto shown = settings().findChildren<QWidget*>("recoveryFeedback");
    if (shown.size() != 1) return false;
    for (auto* label : shown.front()->findChildren<QLabel*>()) {
      // The whole text of one label must match, not a part of it.
      if (label->text() == text) return true;
    }
    return false;
  }

  // Goes to the widget with the focus, as a real key would, so it also tests that a sheet takes
  // the focus when it opens.
  void pressReturn() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }

  // Writes a real pack holding the one server "weather", which is why the tests expect "1 of 1
  // selected". The file name is the caller's, so it can be made long or match a backup's.
  fs::path writePack(const std::string& name) {
    PortableSetup setup;
    PortableServer server;
    server.name = "weather";
    // Not installed here: its harvest ends at once.
    server.transport = Transport::local("weather-mcp-not-installed", {});
    setup.servers = {server};
    const fs::path pack = root_ / "packs" / name;
    fs::create_directories(pack.parent_path());
    exporter_.write(setup, false, pack);
    return pack;
  }

  // The members from here on take references to the ones above them, so this order must be kept:
  // the portability needs the snapshotter, applier, exporter, reader and work, and the coordinator
  // needs the backup.
  AgentDirectoryManager directories_{home_};
  LiveSetupSnapshotter snapshotter_{servers_, catalog_, vault_, rules_, directories_};
  LiveSetupApplier applier_{servers_, vault_, rules_, skills_};
  NoIconPngSource icons_;
  VarnoPackExporter exporter_{icons_};
  VarnoPackReader reader_;
  BackgroundWork work_{dispatcher_};
  SetupPortability portability_{snapshotter_, applier_, exporter_, reader_, work_};
  FolderBackupFileStore store_{storage_, root_ / "data" / "Varno"};
  FolderBackup backup_{store_, exporter_, dispatcher_};
  // Backups made here would hold an empty setup; the tests put their own packs in the folder.
  BackupCoordinator coordinator_{
      backup_, [] { return PortableSetup{}; }, storage_, dispatcher_, {}};
  SyncPanePickers pickers_;
  std::unique_ptr<SettingsWindow> settings_;
};

// Where a sheet's header draws its symbol and its title, from the sheet's leading edge: the
// symbol as its label aligns it, the title's text from its label's start.
std::pair<int, int> headerMarks(QWidget* sheet, const char* titleName) {
  // Gives -1 for both places when the title or the symbol is missing, a value no drawn header
  // should have.
  auto* title = sheet->findChild<QLabel*>(QString::fromLatin1(titleName));
  if (!title) return {-1, -1};
  QLabel* symbol = nullptr;
  // The symbol has no name to go by, so it is taken to be the label beside the title that holds a
  // picture.
  for (auto* label : title->parentWidget()->findChildren<QLabel*>()) {
    if (!label->pixmap().isNull()) symbol = label;
  }
  if (!symbol) return {-1, -1};
  // A picture for a dense screen has more pixels than it takes up: 40 pixels at a ratio of 2 are
  // drawn 20 wide.
  const QSize drawn = symbol->pixmap().deviceIndependentSize().toSize();
  // The label may be wider than its picture, so its own edge is not where the symbol starts. A 20
  // wide symbol centred in a 32 wide label begins 6 to the right.
  const QRect symbolRect =
      QStyle::alignedRect(Qt::LeftToRight, symbol->alignment(), drawn, symbol->contentsRect());
  // Both are mapped to the sheet, so that places measured in different sheets can be compared.
  return {symbol->mapTo(sheet, symbolRect.topLeft()).x(),
          title->mapTo(sheet, title->contentsRect().topLeft()).x()};
}

// The settings' sheets (Export, Import, Backup) draw their headers alike: the symbol and the
// title at the same places, whatever the length of the line under the title.
TEST_F(SyncPaneTest, TheSettingsSheetsHeadersLineUp) {
  // Measured while the sheet is up and then dismissed, since the next sheet takes its place in the
  // same overlay.
  QTest::mouseClick(find<QPushButton>("exportButton"), Qt::LeftButton);
  ASSERT_NE(dynamic_cast<ExportSheet*>(overlay().content()), nullptr);
  const auto exportMarks = headerMarks(overlay().content(), "sheetTitle");
  overlay().dismiss();

  // The file name becomes the line under the title, and one this long would push the header aside
  // if its layout gave way to the text.
  pickers_.open =
      writePack("WORKSTATION-MEMORY-WAREHOUSE-MONITORING-AND-MIDWINTER-MIGRATION-MCPS.varnopack");
  QTest::mouseClick(find<QPushButton>("importButton"), Qt::LeftButton);
  ASSERT_NE(dynamic_cast<ImportSheet*>(overlay().content()), nullptr);
  const auto importMarks = headerMarks(overlay().content(), "sheetTitle");
  overlay().dismiss();

  const fs::path folder = root_ / "Shared";
  fs::create_directories(folder / "Backups");
  // Stored before the sheet opens, so that its header names the shared folder.
  storage_.setString(CloudFolder::kFolderKey, folder.string());
  QTest::mouseClick(find<QPushButton>("backUpButton"), Qt::LeftButton);
  ASSERT_NE(dynamic_cast<BackupSettings*>(overlay().content()), nullptr);
  settle();
  const auto backupMarks = headerMarks(overlay().content(), "backupTitle");

  // Without this, three sheets whose marks were not found would all give -1 and pass as equal.
  EXPECT_GT(backupMarks.first, 0);
  EXPECT_EQ(importMarks, backupMarks);
  EXPECT_EQ(exportMarks, backupMarks);
}

// Clicks the same button twice, first with a chooser that is cancelled and then with one that
// returns a pack.
TEST_F(SyncPaneTest, ImportOpensTheSheetOnlyForAChosenFile) {
  auto* importButton = find<QPushButton>("importButton");
  QTest::mouseClick(importButton, Qt::LeftButton);
  ASSERT_EQ(pickers_.asked.size(), 1u);
  EXPECT_EQ(pickers_.asked[0].title, "Import Setup");
  EXPECT_EQ(pickers_.asked[0].acceptLabel, "Import");
  EXPECT_EQ(pickers_.asked[0].nameFilter, "Varno setup (*.varnopack)");
  EXPECT_FALSE(overlay().isPresenting()) << "a cancelled chooser opens nothing";

  pickers_.open = writePack("Team.varnopack");
  QTest::mouseClick(importButton, Qt::LeftButton);
  auto* sheet = dynamic_cast<ImportSheet*>(overlay().content());
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->model().pack(), *pickers_.open);
  EXPECT_EQ(find<QLabel>("sheetSubtitle")->text(), "Team.varnopack");
  // The sheet opens at once but the pack is read on a worker, so the selection can be checked only
  // after its result is in.
  settle();
  EXPECT_EQ(find<QLabel>("importSelection")->text(), "1 of 1 selected");

  // Return imports, then Return is "Done".
  pressReturn();
  settle();
  ASSERT_TRUE(sheet->model().report());
  // The real applier ran here: the report names the server from the pack.
  EXPECT_EQ(sheet->model().report()->installed, std::vector<std::string>{"weather"});
  EXPECT_TRUE(find<QPushButton>("importDoneButton")->isVisible());
  pressReturn();
  EXPECT_FALSE(overlay().isPresenting());
}

// One server needs a vault secret and can be added; the other reads the environment and cannot.
// The secret's field must come and go with the first one's tick.
TEST_F(SyncPaneTest, TheImportSheetsSecretFieldsFollowTheTicks) {
  PortableSetup setup;
  PortableServer weather;
  weather.name = "weather";
  weather.transport = Transport::local("weather-mcp-not-installed", {});
  weather.env.emplace("WEATHER_KEY", ConfigValue::secretRef("WEATHER_KEY"));
  PortableServer reader;
  reader.name = "env-api";
  reader.transport = Transport::remote("https://env.example.com/mcp");
  // The value is a literal, yet it holds an environment reference inside its text, and that is
  // enough to rule the server out.
  reader.headers.emplace("Authorization", ConfigValue::literal("Bearer ${env:API_TOKEN}"));
  setup.servers = {weather, reader};
  // Collected before the pack is written, because the pack carries the list that the sheet makes
  // its fields from.
  setup.requiredSecrets = PortableSetup::requiredSecretsIn(setup.servers, {});
  pickers_.open = root_ / "packs" / "Ticks.varnopack";
  fs::create_directories(pickers_.open->parent_path());
  exporter_.write(setup, false, *pickers_.open);

  QTest::mouseClick(find<QPushButton>("importButton"), Qt::LeftButton);
  auto* sheet = dynamic_cast<ImportSheet*>(overlay().content());
  ASSERT_NE(sheet, nullptr);
  settle();
  // In the order of the setup's servers: weather first, then env-api.
  const auto ticks = sheet->findChildren<QCheckBox*>("importServerTick");
  ASSERT_EQ(ticks.size(), 2);
  EXPECT_TRUE(ticks[0]->isEnabled());
  EXPECT_FALSE(ticks[1]->isEnabled()) << "a server that reads the environment is never added";
  EXPECT_NE(sheet->findChild<QWidget*>("importSecretField.WEATHER_KEY"), nullptr);

  ticks[0]->click();
  // Runs the events that take the field away, so that the search below does not find the old one.
  QCoreApplication::processEvents();
  EXPECT_FALSE(sheet->model().selectedServers().contains("weather"));
  EXPECT_EQ(sheet->findChild<QWidget*>("importSecretField.WEATHER_KEY"), nullptr);
  // Ticking again must bring the field back: the secret is needed once more.
  ticks[0]->click();
  QCoreApplication::processEvents();
  EXPECT_NE(sheet->findChild<QWidget*>("importSecretField.WEATHER_KEY"), nullptr);
}

TEST_F(SyncPaneTest, AnImportRunsOffTheWindowsThreadWithItsSpinnerShowing) {
  SlowApplier slow;
  // The same real parts as the fixture's portability, with the slow applier in place of the real
  // one. It uses the fixture's work_, so settle() covers it as well.
  SetupPortability slowPortability{snapshotter_, slow, exporter_, reader_, work_};
  // Has to come before the first find(), which makes the window from this context.
  context_.portability = &slowPortability;
  // A failed check must not leave the test waiting for the write.
  const std::shared_ptr<void> releaseAtEnd(nullptr, [this, &slow](void*) {
    // A shared pointer runs its deleter even when it holds null. Declared after the applier and
    // the portability, it goes before them, so the blocked worker is let go and waited for while
    // both still exist.
    slow.release();
    work_.waitForWorkers();
  });
  pickers_.open = writePack("Large.varnopack");
  QTest::mouseClick(find<QPushButton>("importButton"), Qt::LeftButton);
  auto* sheet = dynamic_cast<ImportSheet*>(overlay().content());
  ASSERT_NE(sheet, nullptr);
  settle();
  // Searched from the sheet, because the pane behind it has an "importButton" of its own.
  auto* import = sheet->findChild<QPushButton*>("importButton");
  auto* spinner = sheet->findChild<QWidget*>("importProgress");
  ASSERT_TRUE(import && spinner);
  EXPECT_FALSE(spinner->isVisible());

  QTest::mouseClick(import, Qt::LeftButton);
  // The click came back while the write waits: the spinner stands in for the button and the
  // window still handles its events.
  EXPECT_TRUE(sheet->model().applying());
  EXPECT_TRUE(spinner->isVisible());
  EXPECT_FALSE(import->isVisible());
  EXPECT_TRUE(sheet->findChild<QPushButton*>("importCancelButton")->isEnabled());
  bool turned = false;
  // A timer of zero fires when the event loop next runs, so it shows that the window's thread is
  // not held by the write.
  QTimer::singleShot(0, sheet, [&turned] { turned = true; });
  QCoreApplication::processEvents();
  EXPECT_TRUE(turned);
  // Publishing belongs after the write, which is still waiting here.
  EXPECT_EQ(slow.published, 0);

  slow.release();
  // Takes in the write's result and the publishing that follows it on this thread.
  settle();
  EXPECT_EQ(slow.published, 1) << "the lists reload on the window's thread";
  ASSERT_TRUE(sheet->model().report());
  EXPECT_EQ(sheet->model().report()->installed, std::vector<std::string>{"weather"});
  EXPECT_FALSE(spinner->isVisible());
  EXPECT_TRUE(sheet->findChild<QPushButton*>("importDoneButton")->isVisible());
  QTest::mouseClick(sheet->findChild<QPushButton*>("importDoneButton"), Qt::LeftButton);
  EXPECT_FALSE(overlay().isPresenting());
}

TEST_F(SyncPaneTest, ReturnSavesTheExportWhereTheChooserSaid) {
  // The server must be in the file before loadServers(), and loaded before the Export sheet takes
  // its snapshot.
  writeText(home_ / ".agent" / "router_config.json",
            R"({"mcpServers": {"weather": {"command": "npx", "args": ["weather-mcp"]}}})");
  servers_.loadServers();
  QTest::mouseClick(find<QPushButton>("exportButton"), Qt::LeftButton);
  auto* sheet = dynamic_cast<ExportSheet*>(overlay().content());
  ASSERT_NE(sheet, nullptr);
  // The settings window grew to hold the sheet.
  EXPECT_GE(settings().height(), ExportSheetModel::sheetHeight);

  // A cancelled save panel writes nothing and says nothing.
  EXPECT_EQ(find<QPushButton>("exportCancelButton")->text(), "Cancel");
  // The chooser has no answer set yet, so this Return asks for a file and gets a cancelled panel.
  pressReturn();
  ASSERT_EQ(pickers_.asked.size(), 1u);
  EXPECT_EQ(pickers_.asked[0].proposedName, "MySetup.varnopack");
  EXPECT_EQ(pickers_.asked[0].acceptLabel, "Export");
  EXPECT_FALSE(find<QWidget>("exportOutcome")->isVisibleTo(sheet));

  // With an answer set, the same key now goes through to the export; the button has kept the
  // default role after the cancelled try.
  pickers_.save = root_ / "MySetup.varnopack";
  pressReturn();
  settle();
  auto* outcome = dynamic_cast<WrappingText*>(find<QWidget>("exportOutcome"));
  ASSERT_NE(outcome, nullptr);
  EXPECT_EQ(outcome->text(), "Exported 1 server to MySetup.varnopack.");
  // Read back with the real reader, which proves that the file is a whole pack and not just that
  // the message says so.
  EXPECT_EQ(reader_.read(root_ / "MySetup.varnopack").servers.at(0).name, "weather");
  // Nothing is left to cancel once the pack is written.
  EXPECT_EQ(find<QPushButton>("exportCancelButton")->text(), "Done");

  QTest::mouseClick(find<QPushButton>("exportCancelButton"), Qt::LeftButton);
  EXPECT_FALSE(overlay().isPresenting());
  // The sheet still counts towards the window's size until its deferred deletion has run.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_LT(settings().height(), ExportSheetModel::sheetHeight) << "back to its size once closed";
}

TEST_F(SyncPaneTest, TheBackupSheetsRestoreOpensTheImportSheetForThatPack) {
  const fs::path folder = root_ / "Shared";
  fs::create_directories(folder / "Backups");
  // Stored first, so that the sheet lists the packs in this folder and not those in the
  // application's data.
  storage_.setString(CloudFolder::kFolderKey, folder.string());
  fs::copy_file(writePack("latest.varnopack"), folder / "Backups" / "latest.varnopack");

  QTest::mouseClick(find<QPushButton>("backUpButton"), Qt::LeftButton);
  auto* backupSheet = dynamic_cast<BackupSettings*>(overlay().content());
  ASSERT_NE(backupSheet, nullptr);
  settle();
  auto* restore = backupSheet->findChild<QPushButton*>("backupRestoreButton");
  ASSERT_NE(restore, nullptr);
  QTest::mouseClick(restore, Qt::LeftButton);
  // Restore opens the Import sheet, which then reads the pack on a worker; the selection text
  // below needs that result.
  settle();

  // Looked for in the window and not through overlay(), whose content is still the Backup sheet
  // beneath.
  auto* import = dynamic_cast<ImportSheet*>(settings().findChild<QWidget*>("importSheet"));
  ASSERT_NE(import, nullptr);
  EXPECT_EQ(import->model().pack(), folder / "Backups" / "latest.varnopack");
  EXPECT_EQ(import->model().selectionText(), "1 of 1 selected");
  // The Backup sheet notes which pack is being restored until the Import sheet closes.
  EXPECT_EQ(backupSheet->model().restoreURL(), folder / "Backups" / "latest.varnopack");
  QTest::mouseClick(import->findChild<QPushButton*>("importCancelButton"), Qt::LeftButton);
  // The cancelled sheet has to be really gone before the second Restore, or a later search could
  // find the old one.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(backupSheet->model().restoreURL(), std::nullopt);
  EXPECT_EQ(overlay().content(), backupSheet) << "the Backup sheet stays as it was";

  // Closed with the Import sheet over the Backup sheet: both go, and the window, which they
  // grew, opens again at its own size.
  QTest::mouseClick(restore, Qt::LeftButton);
  settle();
  ASSERT_NE(settings().findChild<QWidget*>("importSheet"), nullptr);
  // Confirms that the sheets did enlarge the window; otherwise the size check at the end would
  // prove nothing.
  EXPECT_GT(settings().height(), SettingsWindow::initialHeight);
  settings().close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(settings().findChild<QWidget*>("importSheet"), nullptr);
  EXPECT_FALSE(overlay().isPresenting());
  EXPECT_EQ(settings().size(), QSize(SettingsWindow::initialWidth, SettingsWindow::initialHeight));
}

// Back up… ▸ Restore ▸ Escape ▸ Escape: each Escape closes the sheet on top, and the window the
// two sheets grew is at its own size again once both are gone, and when it opens next.
TEST_F(SyncPaneTest, EscapeThroughTheBackupAndImportSheetsLeavesTheWindowAtItsOwnSize) {
  const fs::path folder = root_ / "Shared";
  fs::create_directories(folder / "Backups");
  storage_.setString(CloudFolder::kFolderKey, folder.string());
  fs::copy_file(writePack("latest.varnopack"), folder / "Backups" / "latest.varnopack");
  const QSize own(SettingsWindow::initialWidth, SettingsWindow::initialHeight);
  // Checked before any sheet opens, so that the size at the end is known to be a return and not a
  // first change.
  ASSERT_EQ(settings().size(), own);

  QTest::mouseClick(find<QPushButton>("backUpButton"), Qt::LeftButton);
  auto* backupSheet = dynamic_cast<BackupSettings*>(overlay().content());
  ASSERT_NE(backupSheet, nullptr);
  settle();
  QTest::mouseClick(backupSheet->findChild<QPushButton*>("backupRestoreButton"), Qt::LeftButton);
  settle();
  ASSERT_NE(settings().findChild<QWidget*>("importSheet"), nullptr);

  // Works only if the Import sheet holds the focus after opening.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(settings().findChild<QWidget*>("importSheet"), nullptr);
  EXPECT_EQ(overlay().content(), backupSheet);
  // The focus must have gone back to the Backup sheet when the one above it closed, or this Escape
  // would miss it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(overlay().isPresenting());
  EXPECT_EQ(settings().size(), own);

  settings().close();
  // Showing the window again must not bring back the size that the sheets gave it.
  settings().show();
  EXPECT_EQ(settings().size(), own);
}

// Follows the row through choosing a folder and giving it up, checking the stored key and the text
// on show at each step.
TEST_F(SyncPaneTest, TheFolderRowWritesAndClearsTheSharedFolder) {
  auto* path = find<QLabel>("sharedFolderPath");
  EXPECT_EQ(path->text(), "None \u2014 backups stay on this computer");
  // Asks whether the button would show within the window, which tells a hidden button from one
  // that is merely in a hidden parent window.
  EXPECT_FALSE(find<QPushButton>("stopUsingFolderButton")->isVisibleTo(&settings()));

  pickers_.folder = root_ / "Shared";
  QTest::mouseClick(find<QPushButton>("chooseFolderButton"), Qt::LeftButton);
  EXPECT_EQ(storage_.string(CloudFolder::kFolderKey), (root_ / "Shared").string());
  EXPECT_EQ(path->text(), QString::fromStdString((root_ / "Shared").string()));
  QTest::mouseClick(find<QPushButton>("stopUsingFolderButton"), Qt::LeftButton);
  // The key is removed, not set to an empty string, so the setting is back to its first state.
  EXPECT_FALSE(storage_.value(CloudFolder::kFolderKey));
  EXPECT_EQ(path->text(), "None \u2014 backups stay on this computer");
}

TEST_F(SyncPaneTest, RecoveryRestoresARealSnapshotAfterConfirmingAndCancelChangesNothing) {
  EXPECT_TRUE(find<QWidget>("recoveryNoSnapshot")->isVisibleTo(&settings()));
  writeText(home_ / ".claude.json", "{}");
  // Keeps the file as "{}"; a successful restore must bring back exactly this.
  OnboardingSafety::capture(safetyEnv());
  settings_.reset();  // the section looks for the snapshot when it comes on screen
  auto* restore = find<QPushButton>("recoveryRestoreButton");
  ASSERT_TRUE(restore->isVisibleTo(&settings()));

  // Any content that differs from the snapshot will do; it stands for what changed since the
  // capture.
  writeText(home_ / ".claude.json", "wired");
  QTest::mouseClick(restore, Qt::LeftButton);
  ASSERT_EQ(overlay().content()->objectName(), "restoreOriginalConfirmation");
  pressReturn();  // "Cancel" is the default
  EXPECT_FALSE(overlay().isPresenting());
  EXPECT_EQ(readText(home_ / ".claude.json"), "wired");
  // A cancelled restore leaves no outcome either, neither success nor warning.
  EXPECT_EQ(settings().findChild<QWidget*>("recoveryFeedback"), nullptr);

  QTest::mouseClick(restore, Qt::LeftButton);
  QTest::mouseClick(overlay().content()->findChild<QPushButton*>("recoveryConfirm"),
                    Qt::LeftButton);
  EXPECT_EQ(readText(home_ / ".claude.json"), "{}");
  // The file as it stood is kept, and the outcome says where.
  const fs::path kept = fs::directory_iterator(home_ / ".agent/restore-kept")->path();
  // The restore replaced "wired" in the home but first put it aside, so nothing the user had is
  // lost.
  EXPECT_EQ(readText(kept / ".claude.json"), "wired");
  EXPECT_TRUE(feedbackShows(QString::fromStdString(
      "Your original setup was restored and verified byte-for-byte. What you had since is kept "
      "in ~/.agent/restore-kept/" +
      kept.filename().string() + ".")));
  EXPECT_TRUE(restore->isVisibleTo(&settings())) << "the snapshot stays";

  // The snapshot is still there, so the same pane can go on to remove the routing.
  QTest::mouseClick(find<QPushButton>("recoveryEjectButton"), Qt::LeftButton);
  ASSERT_EQ(overlay().content()->objectName(), "removeRoutingConfirmation");
  QTest::mouseClick(overlay().content()->findChild<QPushButton*>("recoveryConfirm"),
                    Qt::LeftButton);
  EXPECT_TRUE(
      feedbackShows("Wired agents now talk to their servers directly. Routing has been removed."));

  // A damaged snapshot: the warning, and the file stays as it is.
  for (const auto& entry :
       fs::recursive_directory_iterator(home_ / ".agent" / "onboarding-backup")) {
    // Changes the stored copies but leaves the rest of the snapshot, so their content no longer
    // matches what was captured.
    if (entry.path().extension() == ".blob") writeText(entry.path(), "tampered");
  }
  writeText(home_ / ".claude.json", "wired");
  QTest::mouseClick(restore, Qt::LeftButton);
  QTest::mouseClick(overlay().content()->findChild<QPushButton*>("recoveryConfirm"),
                    Qt::LeftButton);
  // The damage is found before the client's file is written, which therefore still holds "wired".
  EXPECT_EQ(readText(home_ / ".claude.json"), "wired");
  EXPECT_TRUE(feedbackShows("Couldn't complete that"));
}

// Before anything is written, the confirmation says which secrets would sit in plain text in
// which agent's file; cancelling leaves the files as they are.
TEST_F(SyncPaneTest, RemovingTheRoutingNamesThePlainTextSecretsBeforeItAsks) {
  // The server takes GH_TOKEN from the vault entry GH. The confirmation names the entry and the
  // server, not the variable.
  writeText(home_ / ".agent/router_config.json",
            R"({"mcpServers": {"gh": {"command": "gh", "env": {"GH_TOKEN": "${vault:GH}"}}}})");
  // A client wired to this home's router: removing the routing would write gh into this file
  // directly, with the secret in place of its reference.
  const std::string wired = R"({"mcpServers": {"varno": {"command": ")" +
                            (home_ / ".agent/bin/quorl-mcp-router").string() + R"("}}})";
  writeText(home_ / ".claude.json", wired);
  OnboardingSafety::capture(safetyEnv());
  settings_.reset();

  QTest::mouseClick(find<QPushButton>("recoveryEjectButton"), Qt::LeftButton);
  ASSERT_EQ(overlay().content()->objectName(), "removeRoutingConfirmation");
  QStringList texts;
  // Gathers the text of each label, since the warning is one among several; joined, they also
  // serve as the failure message.
  for (auto* label : overlay().content()->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.join("|").contains(
      "These secrets from the Vault will be written in plain text: GH (for gh) into "
      "~/.claude.json."))
      << texts.join("|").toStdString();
  pressReturn();  // "Cancel" is the default
  EXPECT_FALSE(overlay().isPresenting());
  // The preview must have written nothing: the file is the same text as before the sheet opened.
  EXPECT_EQ(readText(home_ / ".claude.json"), wired);
}

}  // namespace
}  // namespace varno::testing
