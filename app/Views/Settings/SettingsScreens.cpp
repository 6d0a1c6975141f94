#include "Views/Settings/SettingsScreens.hpp"

#include "Managers/Vault/VaultFeature.hpp"
#include "Views/Settings/SettingsWindow.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/ScreenCatalog.hpp"

namespace varno {
namespace {

// The settings window is the one captured: the application window steps aside.
SettingsWindow& showSettingsScreen(AppWindow& window, SettingsTab tab) {
  window.hide();
  window.openSettings();
  SettingsWindow& settings = *window.settingsWindow();
  settings.showTab(tab);
  return settings;
}

}  // namespace

void registerSettingsScreens() {
  ScreenCatalog::add("settings",
                     [](AppWindow& window) { showSettingsScreen(window, SettingsTab::general); });
  // At the window's minimum size, where the accent row is narrowest.
  ScreenCatalog::add("settings.general-minimum", [](AppWindow& window) {
    SettingsWindow& settings = showSettingsScreen(window, SettingsTab::general);
    settings.resize(settings.minimumSize());
  });
  for (const bool on : {true, false}) {
    ScreenCatalog::add(on ? "settings.security" : "settings.security-off", [on](AppWindow& window) {
      // The pane reads the switch when it is made.
      window.context().defaults.setBoolean(VaultFeature::enabledKey, on);
      showSettingsScreen(window, SettingsTab::security);
    });
  }
  ScreenCatalog::add("settings.advanced",
                     [](AppWindow& window) { showSettingsScreen(window, SettingsTab::advanced); });
  ScreenCatalog::add("settings.about",
                     [](AppWindow& window) { showSettingsScreen(window, SettingsTab::about); });
}

}  // namespace varno
