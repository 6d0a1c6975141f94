/*
 * Gives each settings tab its title and symbol name through two switches without a default case,
 * so a compiler that checks enum switches can point out a new tab not handled here.
 */
#include "ViewModels/Settings/SettingsTab.hpp"

namespace varno {

std::string_view title(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::general:
      return "General";
    case SettingsTab::sync:
      return "Sync";
    case SettingsTab::security:
      return "Security";
    case SettingsTab::advanced:
      return "Advanced";
    case SettingsTab::about:
      return "About";
  }
  // Only a value outside the enum gets here.
  return "General";
}

std::string_view symbol(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::general:
      return "gearshape";
    case SettingsTab::sync:
      return "arrow.triangle.2.circlepath";
    case SettingsTab::security:
      return "lock.shield";
    case SettingsTab::advanced:
      return "wrench.and.screwdriver";
    case SettingsTab::about:
      return "info.circle";
  }
  return "gearshape";
}

}  // namespace varno
