/*
 * Keeps a process-wide list of named functions that each bring a window to one screen. The
 * registration calls fill it through add, and show looks a name up and runs its function on the
 * given window. Lookups walk a vector instead of a map, which keeps the names in the order they
 * were added.
 */
#include "Views/Shell/ScreenCatalog.hpp"

#include <algorithm>
#include <utility>

#include "Views/Discover/DiscoverScreens.hpp"
#include "Views/Feedback/FeedbackScreens.hpp"
#include "Views/Servers/ServersScreens.hpp"
#include "Views/Settings/SettingsScreens.hpp"
#include "Views/Onboarding/OnboardingScreens.hpp"
#include "Views/Rules/RulesScreens.hpp"
#include "Views/Shell/ShellScreens.hpp"
#include "Views/Skills/SkillsScreens.hpp"
#include "Views/Sync/SetupSyncScreens.hpp"
#include "Views/Vault/ApprovalScreens.hpp"
#include "Views/Sync/BackupScreens.hpp"
#include "Views/Trash/MaintenanceScreens.hpp"
#include "Views/Sync/PortabilityScreens.hpp"
#include "Views/Vault/VaultScreens.hpp"

namespace varno {
namespace {

// Built on first use, so an add works however early it comes.
std::vector<std::pair<std::string, ScreenCatalog::Show>>& entries() {
  static std::vector<std::pair<std::string, ScreenCatalog::Show>> catalog;
  return catalog;
}

}  // namespace

void ScreenCatalog::add(std::string name, Show show) {
  auto& catalog = entries();
  const auto found = std::find_if(catalog.begin(), catalog.end(),
                                  [&](const auto& entry) { return entry.first == name; });
  if (found != catalog.end()) {
    // A name added again swaps its function but keeps its place, so names() lists it once.
    found->second = std::move(show);
  } else {
    catalog.emplace_back(std::move(name), std::move(show));
  }
}

std::vector<std::string> ScreenCatalog::names() {
  std::vector<std::string> names;
  for (const auto& entry : entries()) names.push_back(entry.first);
  return names;
}

bool ScreenCatalog::show(const std::string& name, AppWindow& window) {
  for (const auto& [entryName, show] : entries()) {
    if (entryName == name) {
      // The function must not add screens while it runs: the loop holds references into the
      // vector, which growth would move.
      show(window);
      return true;
    }
  }
  return false;
}

// The order of these calls decides the order in which names() lists the screens.
void ScreenCatalog::registerAll() {
  registerShellScreens();
  registerServersScreens();
  registerSettingsScreens();
  registerOnboardingScreens();
  registerSkillsScreens();
  registerRulesScreens();
  registerApprovalScreens();
  registerFeedbackScreens();
  registerVaultScreens();
  registerDiscoverScreens();
  registerBackupScreens();
  registerSetupSyncScreens();
  registerMaintenanceScreens();
  registerPortabilityScreens();
}

}  // namespace varno
