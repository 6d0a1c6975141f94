/*
 * Starts the application's services over a temporary home that holds one server with a tool
 * switched off and one that waits, disabled, for its tools to be known. The config and cached
 * schemas go to disk first, the startup sequence reads that home, and the harvest workers and the
 * event queue are drained before each look at the tool lists. The inspector model then works over
 * the same server manager, so a switched-off tool is checked both in the lists and in a call that
 * is refused.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Managers/Servers/MCPServerManager.hpp"
#include "Shell/InOwnProcess.hpp"
#include "VarnoTestSupport/BuildPaths.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "ViewModels/Servers/ServerInspectorModel.hpp"
#include "Views/Shell/AppServices.hpp"
#include "Views/Shell/ShellManagers.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// The temporary stream closes at the end of its statement, so the bytes are on disk when this
// returns. The folders come first because ofstream makes none.
void writeHomeFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Switched-off tools over the application's services as main() makes them, in a temporary home,
// the body in a process of its own (the shared managers are made once per process).
class ServerStateServicesTest : public testing::TemporaryHomeTest {
 protected:
  // Waiting and event handling alternate because a handled event can lead to more harvest work.
  // The number of rounds is fixed: nothing here asks whether work is left.
  static void settle(MCPServerManager& servers) {
    for (int round = 0; round < 5; ++round) {
      servers.waitForHarvestWorkers();
      QApplication::processEvents();
    }
  }

  // Keeps the order of allTools(), which matters because the callers compare whole vectors. A
  // server without tools gives an empty vector.
  static std::vector<std::string> toolsOf(const MCPServerManager& servers,
                                          const std::string& name) {
    std::vector<std::string> tools;
    for (const auto& tool : servers.allTools()) {
      if (tool.serverName == name) tools.push_back(tool.name);
    }
    return tools;
  }

  // A missing name records a failure and returns a default record, so the test runs on. ASSERT
  // macros cannot be used here, as they return void.
  static MCPServer listed(const MCPServerManager& servers, const std::string& name) {
    for (const auto& server : servers.servers()) {
      if (server.name == name) return server;
    }
    ADD_FAILURE() << "no server " << name;
    return {};
  }
};

TEST_F(ServerStateServicesTest, SwitchedOffToolsLookOffAndAServerWaitingForItsToolsLearnsThem) {
  testing::inOwnProcess([this] {
    const fs::path agent = home_ / ".agent";
    // The path is pasted into the JSON unescaped, so it must hold no quotes or backslashes.
    const std::string child = VARNO_ROUTER_FAKE_CHILD;
    writeHomeFile(agent / "router_config.json",
                  R"({"mcpServers": {
                 "pyecho": {"command": ")" +
                      child + R"(", "tools": {"fail": {"enabled": false}}},
                 "imported": {"command": ")" +
                      child + R"(", "disabled": true,
                              "disabledUntilToolsKnown": true, "enabledToolsOnly": true,
                              "tools": {"echo": {"enabled": true}}}}})");
    // Only "pyecho" gets cached schemas; "imported" starts with none and has to learn its tools
    // from its child.
    for (const char* tool : {"echo", "fail"}) {
      writeHomeFile(agent / "mcp/schemas/pyecho" / (std::string(tool) + ".json"),
                    R"({"name": ")" + std::string(tool) + R"(", "description": "A tool"})");
    }

    AppServices services;
    services.runStartupSequence();
    AppContext& context = services.context();
    MCPServerManager& servers = context.shell->servers;
    settle(servers);
    EXPECT_EQ(toolsOf(servers, "pyecho"), std::vector<std::string>{"echo"});
    EXPECT_EQ(servers.switchedOffTools("pyecho"), std::vector<std::string>{"fail"});

    ServerInspectorModel inspector(servers, *context.shell->catalog, context.dispatcher, home_);
    inspector.setServer(listed(servers, "pyecho"));
    EXPECT_EQ(inspector.switchedOffText(), "Switched off: fail");
    inspector.setSelectedToolName("fail");
    // The call's outcome is there only after the work has ended and its event has run, so both
    // waits come before callOutput() is read.
    inspector.runCall();
    inspector.waitForWork();
    QApplication::processEvents();
    ASSERT_TRUE(inspector.callOutput());
    // The refusal names the tool as server, two underscores, tool: "pyecho" and "fail" give
    // "pyecho__fail".
    EXPECT_EQ(*inspector.callOutput(),
              "Not called: Tool \"pyecho__fail\" is disabled via tool overrides");

    // Imported off only until its tools were known: switched on, it learns them, and its
    // allow-list keeps all but "echo" off.
    MCPServer imported = listed(servers, "imported");
    imported.isActive = true;
    servers.updateServer(imported);
    settle(servers);
    EXPECT_EQ(toolsOf(servers, "imported"), std::vector<std::string>{"echo"});
    // The config names none of these three; they come from the child's own tool list, less the
    // allowed "echo". The parentheses keep the commas in the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(servers.switchedOffTools("imported"),
              (std::vector<std::string>{"fail", "pid", "slow"}));
  });
}

}  // namespace
}  // namespace varno
