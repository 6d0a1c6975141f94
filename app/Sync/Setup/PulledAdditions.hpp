#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Sync/PortableSetup.hpp"

namespace varno {

// What a pulled setup adds to this computer: only what it lacks. A sync never replaces, copies
// or removes anything the computer holds, so edits and deletions do not travel, and an item
// both computers hold stays as each has it however often they sync.
struct PulledAdditions {
  // The copy of the pulled setup the applier gets: the portable servers whose name the store
  // does not hold, the rules whose file name the rules folder does not hold and the skills whose
  // stem the library does not hold. Namespaces and required secrets are not carried.
  PortableSetup setup;
  // Items left out because their name cannot be used here, each as "<what>: <why>", for the
  // user to see. Items left out because this computer holds them are not named.
  std::vector<std::string> refused;

  // `heldServers` are the names in the store; the folders are read as they are on disk now. The
  // items kept are moved out of `pulled`. A server whose `env` or `headers` read a variable of
  // this computer's environment is refused: only the user adds one of those.
  static PulledAdditions of(PortableSetup pulled, const std::set<std::string>& heldServers,
                            const std::filesystem::path& rulesFolder,
                            const std::filesystem::path& skillsFolder);
};

}  // namespace varno
