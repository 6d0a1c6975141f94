#include "Views/Sync/SetupSyncScreens.hpp"

#include <QCoreApplication>
#include <filesystem>

#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "Sync/CloudFolder.hpp"
#include "ViewModels/Sync/SyncSettingsBuilder.hpp"
#include "Views/Settings/SettingsWindow.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ScreenCatalog.hpp"
#include "Views/Sync/SyncSettings.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;

// Opens the sheet over the settings window, with the shared folder set to `folder` (made when
// missing) or to none.
SyncSettings* showSyncScreen(AppWindow& window, const std::optional<fs::path>& folder) {
  AppContext& context = window.context();
  if (folder) {
    fs::create_directories(*folder);
    context.defaults.setString(CloudFolder::kFolderKey, folder->string());
  } else {
    context.defaults.removeValue(CloudFolder::kFolderKey);
  }
  window.hide();
  window.openSettings();
  SettingsWindow& settings = *window.settingsWindow();
  settings.showTab(SettingsTab::sync);
  if (!context.setupSync) return nullptr;
  SyncSettings::present(*settings.overlayHost(), *context.setupSync);
  return dynamic_cast<SyncSettings*>(settings.overlayHost()->content());
}

// Presses "Sync now" and waits until the sheet shows how it ended.
void syncOnce(AppWindow& window, SyncSettings& sheet) {
  sheet.model().syncNow();
  window.context().setupSync->work().waitForWorkers();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

}  // namespace

void registerSetupSyncScreens() {
  // After a sync: the footer names the fixture's servers that stay on this computer, and why.
  ScreenCatalog::add("sheet.sync", [](AppWindow& window) {
    if (SyncSettings* sheet = showSyncScreen(window, homeFolder() / "Shared")) {
      syncOnce(window, *sheet);
    }
  });
  ScreenCatalog::add("sheet.sync-no-folder",
                     [](AppWindow& window) { showSyncScreen(window, std::nullopt); });
  // The folder goes away after the sheet opened; "Sync now" then says so in red.
  ScreenCatalog::add("sheet.sync-error", [](AppWindow& window) {
    const fs::path folder = homeFolder() / "Shared";
    SyncSettings* sheet = showSyncScreen(window, folder);
    if (!sheet) return;
    fs::remove_all(folder);
    syncOnce(window, *sheet);
  });
}

}  // namespace varno
