#include "Views/Trash/MaintenanceScreens.hpp"

#include <QCoreApplication>

#include "Managers/Trash/TrashManager.hpp"
#include "Views/Settings/SettingsWindow.hpp"
#include "Views/Settings/UninstallSection.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/ScreenCatalog.hpp"

namespace varno {
namespace {

// The settings window on its Advanced tab, captured while the application window steps aside.
UninstallSection* showUninstallSection(AppWindow& window) {
  window.hide();
  window.openSettings();
  SettingsWindow& settings = *window.settingsWindow();
  settings.showTab(SettingsTab::advanced);
  return settings.findChild<UninstallSection*>(QStringLiteral("uninstallSection"));
}

}  // namespace

void registerMaintenanceScreens() {
  // At the window's minimum size, where a long name is cut in its middle.
  ScreenCatalog::add("main.trash-search", [](AppWindow& window) {
    auto& model = window.showMainContent().appModel();
    model.setCurrentSection(AppSection::trash);
    model.setSearchText("server");
    window.resize(window.minimumSize());
  });
  ScreenCatalog::add("main.trash-empty", [](AppWindow& window) {
    window.showMainContent().appModel().setCurrentSection(AppSection::trash);
    // Emptied once the trash has published its first reading: it empties what it lists.
    auto& trash = window.context().trash;
    window.context().dispatcher.post([&trash] { trash.empty(); });
  });
  ScreenCatalog::add("settings.advanced-report", [](AppWindow& window) {
    auto* section = showUninstallSection(window);
    if (!section) return;
    // The run works on a worker; the report shows once its result is back.
    section->model().disconnect();
    section->model().coordinator().waitForWorker();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  });
  ScreenCatalog::add("confirm.uninstall", [](AppWindow& window) {
    if (auto* section = showUninstallSection(window)) section->confirm();
  });
}

}  // namespace varno
