#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Records/ServerEntry.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "VarnoTestSupport/JsonFields.hpp"
#include "VarnoTestSupport/McpTestProcess.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestPeers.hpp"
#include "VarnoTestSupport/TestProgram.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace varno::testing {

// A fresh HOME and AGENT_HOME for each test, set in this process (restored afterwards) and
// handed to the programs it starts, with no namespace or idle time from outside, and none of the
// variables that choose code a developer's or CI's shell may set (requests name those), in this
// process or the programs it starts.
class RouterTestFixture : public SeparateAgentHomeTest {
 protected:
  RouterTestFixture() {
    environment_.unset("AGENT_NAMESPACE");
    environment_.unset("AGENT_IDLE_MS");
    // What this process starts or asks for itself (a harvest) is named as the router's is.
    for (const auto& [name, unset] : withoutCodeChoosingVariables()) environment_.unset(name);
  }

  EnvironmentChanges environment() const {
    EnvironmentChanges changes = temporaryHome_.programEnvironment();
    changes["AGENT_NAMESPACE"] = std::nullopt;
    changes["AGENT_IDLE_MS"] = std::nullopt;
    return changes;
  }

  static std::filesystem::path binary(const std::string& name) {
    return std::filesystem::path(VARNO_BIN_DIR) / name;
  }
  static std::filesystem::path routerProgram() { return binary("quorl-mcp-router"); }
  static std::string fakeChild() { return VARNO_ROUTER_FAKE_CHILD; }
  static bool havePeers() { return serverEverythingScript().has_value(); }

  std::unique_ptr<McpTestProcess> startRouter(const std::vector<std::string>& arguments = {},
                                              EnvironmentChanges extra = {}) const {
    EnvironmentChanges changes = environment();
    for (auto& [name, value] : extra) changes[name] = value;
    return std::make_unique<McpTestProcess>(routerProgram(), changes, arguments);
  }

  StoreManager storeManager() const { return StoreManager(agentHome_); }

  // A local server running the fake child with extra options.
  void addFakeServer(const std::string& name, std::vector<std::string> options = {},
                     std::optional<bool> direct = std::nullopt) const {
    ServerEntry entry;
    entry.command = fakeChild();
    entry.args = std::move(options);
    if (direct) entry.exposure = *direct ? ExposureMode::direct : ExposureMode::routed;
    storeManager().addServer(name, entry);
  }

  // Only once havePeers() holds.
  void addEverythingServer(const std::string& name) const {
    ServerEntry entry;
    entry.command = "node";
    entry.args = std::vector<std::string>{serverEverythingScript().value().string(), "stdio"};
    storeManager().addServer(name, entry);
  }

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& store() const { return agentHome_; }
};

// The text of a meta-tool's result; fails the test for an error response.
inline std::string resultText(const AnyCodable& response) {
  EXPECT_TRUE(response.contains("result")) << response.dump();
  if (!response.contains("result")) return {};
  const AnyCodable& content = field(field(response, "result"), "content");
  if (!content.is_array() || content.empty()) return {};
  return content[0].value("text", "");
}

}  // namespace varno::testing
