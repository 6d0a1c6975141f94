#include "Views/Sync/BackupScreens.hpp"

#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "Sync/Backup/BackupCoordinator.hpp"
#include "Sync/CloudFolder.hpp"
#include "Views/Settings/SettingsWindow.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ScreenCatalog.hpp"
#include "Views/Sync/BackupPresenter.hpp"
#include "Views/Sync/BackupSettings.hpp"
#include "Views/Sync/ImportSheet.hpp"
#include "Views/Sync/PortabilitySheetKit.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;

// The settings window on its Sync tab with the Backup sheet over it; the application window
// steps aside.
BackupSettings* showBackupScreen(AppWindow& window) {
  window.hide();
  window.openSettings();
  SettingsWindow& settings = *window.settingsWindow();
  settings.showTab(SettingsTab::sync);
  OverlayHost& host = *settings.overlayHost();
  if (!presentBackupSheet(window.context(), host, &ImportSheet::present)) return nullptr;
  growWindowForSheet(host);
  return dynamic_cast<BackupSettings*>(host.content());
}

// A backup folder of the user's choosing inside the home folder.
fs::path chooseBackupFolder(AppWindow& window, const std::string& name) {
  const fs::path folder = homeFolder() / name;
  fs::create_directories(folder);
  window.context().defaults.setString(CloudFolder::kFolderKey, folder.string());
  return folder;
}

// A copy of the fixture home does not keep modification times: the packs get the times of
// their names again, the latest with the newest.
void dateFixturePacks() {
  const fs::path backups = varnoDataFolder() / "Backups";
  const std::vector<std::pair<std::string, std::int64_t>> packs{
      {"latest.varnopack", 1'797'324'072},
      {"setup-2026-12-15T08-41-12Z.varnopack", 1'797'324'072},
      {"setup-2026-12-14T17-03-55Z.varnopack", 1'797'267'835},
      {"setup-2026-12-13T10-22-30Z.varnopack", 1'797'157'350}};
  for (const auto& [name, seconds] : packs) {
    std::error_code error;
    fs::last_write_time(
        backups / name,
        std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))),
        error);
  }
}

}  // namespace

void registerBackupScreens() {
  // The fixture's packs in the application's data folder: latest and three dated ones.
  ScreenCatalog::add("sheet.backup", [](AppWindow& window) {
    dateFixturePacks();
    showBackupScreen(window);
  });
  // The fixture's packs stay in the application's data folder, where the last backup went, and
  // the user has chosen a new folder since.
  ScreenCatalog::add("sheet.backup-moved", [](AppWindow& window) {
    dateFixturePacks();
    window.context().defaults.setString(BackupCoordinator::kLastFolderKey,
                                        (varnoDataFolder() / "Backups").string());
    chooseBackupFolder(window, "Backup Sync");
    showBackupScreen(window);
  });
  ScreenCatalog::add("sheet.backup-empty", [](AppWindow& window) {
    chooseBackupFolder(window, "Backup Sync");
    showBackupScreen(window);
  });
  // A chosen folder on a drive that is not mounted.
  ScreenCatalog::add("sheet.backup-unavailable", [](AppWindow& window) {
    window.context().defaults.setString(CloudFolder::kFolderKey, "/media/mira/Backup Drive/Varno");
    showBackupScreen(window);
  });
  // "Back up now" into a folder whose Backups is a link planted by another program, which no
  // write follows.
  ScreenCatalog::add("sheet.backup-error", [](AppWindow& window) {
    const fs::path folder = chooseBackupFolder(window, "Backup Sync");
    fs::create_directories(homeFolder() / "Elsewhere");
    std::error_code error;
    fs::create_directory_symlink(homeFolder() / "Elsewhere", folder / "Backups", error);
    // Pressed once the listing on showing is in, as a person would.
    if (auto* sheet = showBackupScreen(window)) {
      auto pressed = std::make_shared<bool>(false);
      sheet->model().addObserver([sheet, pressed] {
        if (*pressed || sheet->model().listPhase() != BackupSheetModel::ListPhase::available) {
          return;
        }
        *pressed = true;
        QTimer::singleShot(0, sheet, [sheet] { sheet->model().backUpNow(); });
      });
    }
  });
}

}  // namespace varno
