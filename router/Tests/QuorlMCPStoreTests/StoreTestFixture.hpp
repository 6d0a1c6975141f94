#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "VarnoTestSupport/ScopedEnvironment.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno::testing {

// Every test gets its own HOME (<root_>/home) and AGENT_HOME (<root_>/agent, left for the store
// to make), and a store handle on AGENT_HOME.
class StoreTest : public TemporaryHomeTest {
 protected:
  StoreTest() : TemporaryHomeTest({"varno-store", "agent", false, std::nullopt}) {}

  std::filesystem::path root() const { return agentHome_; }
  std::string configText() const { return readFile(store_.routerConfigURL()); }
  void writeConfigText(std::string_view text) const {
    std::filesystem::create_directories(root());
    writeFileAtomically(store_.routerConfigURL(), text);
  }

  StoreManager store_{};
};

}  // namespace varno::testing
