#pragma once

#include <string>
#include <vector>

namespace varno {

// What one uninstall run did.
struct UninstallReport {
  // Clients disconnected from the router, in client table order.
  std::vector<std::string> unwired;
  // Skills targets from which at least one of the application's entries was removed.
  std::vector<std::string> skillsRemoved;
  // Rules targets whose managed block was removed.
  std::vector<std::string> rulesRemoved;
  // The login item was unregistered by this run.
  bool loginItemRemoved = false;
  // The failure texts, in the order they occurred.
  std::vector<std::string> errors;

  friend bool operator==(const UninstallReport&, const UninstallReport&) = default;
};

}  // namespace varno
