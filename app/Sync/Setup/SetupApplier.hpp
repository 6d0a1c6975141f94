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
// or replaces a server, rule or skill: a taken name gets a copy under a new name, and an item
// equal to the one held under its name is left out as already present.
//
// An application has two steps: write() changes the files and the vault and touches nothing the
// screens read, so a sheet runs it on a worker; publish() then reloads the lists on the main
// thread. apply() runs both in turn on the main thread.
class SetupApplier {
 public:
  virtual ~SetupApplier() = default;

  ApplyReport apply(const PortableSetup& setup, const ImportChoices& choices) {
    ApplyReport report = write(setup, choices);
    publish();
    return report;
  }

  // May run on any thread, one write at a time.
  virtual ApplyReport write(const PortableSetup& setup, const ImportChoices& choices) = 0;
  // Main thread, after a write: the lists show what it wrote.
  virtual void publish() {}
};

}  // namespace varno
