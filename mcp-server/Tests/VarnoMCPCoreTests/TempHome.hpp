#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "VarnoTestSupport/JsonFields.hpp"
#include "VarnoTestSupport/McpTestProcess.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace varno::testing {

// A fresh HOME and AGENT_HOME for each test, set in this process's environment (restored
// afterwards) and passed to the programs it starts. The store lives in AGENT_HOME, apart from
// the home folder's .agent, so a test can tell the two apart.
class TempHomeTest : public SeparateAgentHomeTest {
 protected:
  TempHomeTest() { std::filesystem::create_directories(home_ / ".agent"); }

  EnvironmentChanges environment() const { return temporaryHome_.programEnvironment(); }

  static std::filesystem::path program(const std::string& name) {
    return std::filesystem::path(VARNO_BIN_DIR) / name;
  }
  std::unique_ptr<McpTestProcess> start(const std::string& name) const {
    return std::make_unique<McpTestProcess>(program(name), environment());
  }
  std::unique_ptr<McpTestProcess> developer() const { return start("varno-developer-mcp"); }
  std::unique_ptr<McpTestProcess> management() const { return start("varno-management-mcp"); }

  static std::string readText(const std::filesystem::path& file) { return readFile(file); }

  void trustDomains(const std::string& json) const {
    writeText(home_ / ".agent" / "trusted_mcp_domains.json", json);
  }

  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& store() const { return agentHome_; }

  // The user makes a server an agent added theirs in Varno, as switching it on or editing it
  // there does: its agent's mark goes, and its local command may run.
  void approveInVarno(const std::string& name) const {
    StoreManager(agentHome_).forgetAgentAddedServer(name);
  }

  // What varno_server_add answers for a local server an agent added: it is not started.
  static std::string notStartedText(const std::string& name) {
    return "Server \"" + name +
           "\" was not started: an agent added or changed it, and its local command runs only "
           "once the user has made it theirs \u2014 in Varno, switch it off and on again and "
           "confirm its command.";
  }
};

// The text of a successful tool result; fails the test for an error response.
inline std::string resultText(const AnyCodable& response) {
  EXPECT_TRUE(response.contains("result")) << response.dump();
  if (!response.contains("result")) return {};
  const AnyCodable& result = field(response, "result");
  EXPECT_EQ(result.value("isError", true), false);
  return field(element(field(result, "content"), 0), "text").get<std::string>();
}

}  // namespace varno::testing
