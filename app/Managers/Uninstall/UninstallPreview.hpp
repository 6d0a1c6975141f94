#pragma once

#include <string>
#include <vector>

namespace varno {

// What an uninstall would touch now, as display names in table order.
struct UninstallPreview {
  // Clients whose wiring status is not notConfigured.
  std::vector<std::string> wiredClients;
  // Skills targets that hold the application's links.
  std::vector<std::string> injectedSkillTargets;
  // Rules targets whose rules file holds the managed block.
  std::vector<std::string> injectedRuleTargets;
  // The application's login item is enabled.
  bool loginItemActive = false;

  friend bool operator==(const UninstallPreview&, const UninstallPreview&) = default;
};

}  // namespace varno
