#pragma once

#include <map>
#include <set>
#include <string>

#include "Sync/PortableSetup.hpp"

namespace varno {

// What an application of a setup takes from it.
struct ImportChoices {
  // Names of the setup's servers to install; names the setup lacks are ignored.
  std::set<std::string> selectedServers;
  // Apply every rule, every skill of the setup.
  bool includeRules = false;
  bool includeSkills = false;
  // Secret name → the value the user typed.
  std::map<std::string, std::string> secretValues;

  bool operator==(const ImportChoices&) const = default;
};

// Writes the chosen part of a setup into the live setup and reports what it did. Never removes
// or replaces a server, rule or skill: a taken name gets a copy under a new name. Runs on the
// main thread as one uninterrupted step.
class SetupApplier {
 public:
  virtual ~SetupApplier() = default;
  virtual ApplyReport apply(const PortableSetup& setup, const ImportChoices& choices) = 0;
};

}  // namespace varno
