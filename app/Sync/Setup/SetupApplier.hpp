#pragma once

#include <map>
#include <optional>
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
  // The same write, free to take the setup's texts instead of copying them: a pull hands each
  // part over this way, so a large skill is held once.
  virtual ApplyReport writeTaking(PortableSetup setup, const ImportChoices& choices) {
    return write(setup, choices);
  }
  // Main thread, after a write: the lists show what it wrote.
  virtual void publish() {}

  // Main thread. Whether this computer's vault holds a secret of this name, so an import need
  // not ask for it.
  virtual bool holdsSecret(const std::string& /*name*/) const { return false; }
  // Why a server cannot be added from a setup whatever is chosen (a write leaves it out with
  // this warning, ticked or not, so nothing is ever sent to its host); nullopt when it can. An
  // entry that reads the environment is the user's alone to add.
  static std::optional<std::string> refusal(const PortableServer& server);

  // This computer's id, as its own snapshots name it (Origin::note); "" when unknown.
  virtual std::string computerID() const { return {}; }
  // Whether the server runs here as the setup brings it: a portable one; or, from a setup this
  // computer made itself, a local one whose command is a program on it (by its absolute path or
  // on the PATH) and whose absolute paths among its arguments are there. Only such servers are
  // ticked when a setup is opened.
  bool runsHere(const PortableServer& server, const PortableSetup& setup) const;
};

}  // namespace varno
