/*
 * Follows a server's state from the store files to the words on screen: the row's chip and help,
 * the inspector's tools and callout, and the token estimate. The tests write a config plus cached
 * tools or a recorded failure, load the list, and then build a row or an inspector over the same
 * manager and catalog. A server must be looked up again after each load, because loading replaces
 * the list. Work that runs in the background has to be waited for before the dispatcher is run, as
 * its outcome reaches the models only through there.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "Servers/ServersScreenFixture.hpp"
#include "ViewModels/Servers/DiscoveryStateDisplay.hpp"
#include "ViewModels/Servers/ServerInspectorModel.hpp"
#include "ViewModels/Servers/ServerItemModel.hpp"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace varno::testing {
namespace {

// What the server screens show of a server's state, over the store files of a temporary home
// and the real operations facade.
class ServerStateTest : public ServersScreenTest {
 protected:
  // Makes a separate store object over the same directory at each call. It shares no memory with
  // the manager under test, so it can play the other program that writes there and can check what
  // is really on disk.
  StoreManager store() const { return StoreManager(home_ / ".agent"); }

  std::vector<std::string> inspectorTools(ServerInspectorModel& inspector) const {
    std::vector<std::string> names;
    for (const auto& tool : inspector.tools()) names.push_back(tool.name);
    return names;
  }

  // Builds the item model anew for each call and looks the server up by name, so a row reflects
  // the latest load.
  ServerItemModel::Item row(const std::string& name) const {
    return ServerItemModel(*manager_, *catalog_)
        .item(server(name), 0, ServerItemModel::Layout::row);
  }
};

TEST_F(ServerStateTest, SwitchedOffToolsAreNeitherListedCountedEstimatedNorCalled) {
  // Off by the user's switch, and off by an allow-list that names only "echo".
  writeConfig(R"({"mcpServers": {
    "pyecho": {"command": "npx", "tools": {"add": {"enabled": false}}},
    "allow": {"command": "npx", "enabledToolsOnly": true, "tools": {"echo": {"enabled": true}}},
    "plain": {"command": "npx"}}})");
  // The three servers get the same two tools, so any difference in their estimates comes from the
  // switches alone.
  for (const char* server : {"pyecho", "allow", "plain"}) {
    writeTool(server, "echo", "Echoes the message back");
    writeTool(server, "add", "Adds two numbers together");
  }
  load();

  // Both servers are left with echo only: pyecho switches add off by name, while allow drops add
  // because its list does not mention it. Their estimates are therefore equal, and lower than that
  // of plain, which keeps both tools.
  EXPECT_EQ(server("pyecho").estimatedTokens, server("allow").estimatedTokens);
  EXPECT_LT(server("pyecho").estimatedTokens, server("plain").estimatedTokens);
  EXPECT_THAT(manager_->switchedOffTools("allow"), ElementsAre("add"));
  EXPECT_TRUE(manager_->switchedOffTools("plain").empty());

  ServerInspectorModel inspector(*manager_, *catalog_, dispatcher_, home_);
  inspector.setServer(server("pyecho"));
  EXPECT_THAT(inspectorTools(inspector), ElementsAre("echo"));
  EXPECT_EQ(inspector.toolCountText(), "1");
  EXPECT_EQ(inspector.switchedOffText(), "Switched off: add");

  // A call by name all the same, as a picker filled before the switch would make it.
  inspector.setSelectedToolName("add");
  // The call runs in the background: waitForWork lets it end, and runPending then hands its output
  // to the inspector. Without both steps callOutput could still be empty below.
  inspector.runCall();
  inspector.waitForWork();
  dispatcher_.runPending();
  ASSERT_TRUE(inspector.callOutput());
  EXPECT_EQ(*inspector.callOutput(),
            "Not called: Tool \"pyecho__add\" is disabled via tool overrides");

  // Every tool off: the callout says so instead of asking for a refresh.
  writeConfig(R"({"mcpServers": {"pyecho": {"command": "npx", "tools": {
    "add": {"enabled": false}, "echo": {"enabled": false}}}}})");
  load();
  // The inspector is given the server again because the reload has made a new one with a new
  // identity.
  inspector.setServer(server("pyecho"));
  EXPECT_TRUE(inspector.tools().empty());
  EXPECT_EQ(inspector.discoveryCallout().text,
            "Every tool of this server is switched off (add, echo).");
  // With no tool left on, nothing is counted, although both schemas are still in the cache.
  EXPECT_EQ(server("pyecho").estimatedTokens, 0);
}

TEST_F(ServerStateTest, WhatAnotherProgramRecordedIsShownWithItsReason) {
  writeConfig(R"({"mcpServers": {"locked": {"command": "npx"}, "broken": {"command": "npx"}}})");
  // The failures are recorded before the load, through a store of their own, so the manager can
  // learn of them only from the files.
  store().recordDiscoveryFailure(
      "locked", DiscoveryRecord{DiscoveryState::needsAuth,
                                "Server \"locked\" aborted: the following secret reference(s) "
                                "could not be resolved (consent denied, secret absent, or Varno "
                                "not running): MISSING_TOKEN. The server was NOT started.",
                                {"MISSING_TOKEN"}});
  store().recordDiscoveryFailure(
      "broken", DiscoveryRecord{DiscoveryState::failed, "MCP connection failed: refused.", {}});
  load();

  EXPECT_EQ(manager_->discoveryState(server("locked"), 0), DiscoveryState::needsAuth);
  EXPECT_EQ(manager_->discoveryState(server("broken"), 0), DiscoveryState::failed);
  // The chip follows the recorded state, while the help carries the recorded reason, down to the
  // name of the secret.
  EXPECT_EQ(row("locked").status.chip, DiscoveryStateDisplay::of(DiscoveryState::needsAuth));
  EXPECT_THAT(row("locked").status.chipHelp, HasSubstr("MISSING_TOKEN"));
  // The reason ends its own sentence: no second full stop.
  EXPECT_EQ(row("broken").status.chipHelp,
            "Failed: MCP connection failed: refused. Check the command/endpoint, then Refresh.");

  // A harvest here that lists its tools clears what was recorded.
  store().writeToolSchemas("broken", {});
  load();
  // An answer without tools removes the failure but makes no tool known, so the state becomes
  // needsActivation.
  EXPECT_EQ(manager_->discoveryState(server("broken"), 0), DiscoveryState::needsActivation);
}

TEST_F(ServerStateTest, AServerReadingTheAgentsEnvironmentSaysSoInTheRowAndTheInspector) {
  ::unsetenv("VARNO_TEST_WEATHER_TOKEN");
  // Both values refer to the environment, but MODE brings a fallback, "fast", and so can be
  // resolved without the variable.
  writeConfig(R"({"mcpServers": {
    "weather": {"command": "npx", "env": {"WEATHER_TOKEN": "${env:VARNO_TEST_WEATHER_TOKEN}",
                                          "MODE": "${env:VARNO_TEST_MODE:-fast}"}}}})");
  load();
  // What its harvest here answered.
  manager_->recordHarvest(HarvestResult{
      "weather", 0, false,
      "Harvest error: Server \"weather\" aborted: the environment variable "
      "VARNO_TEST_WEATHER_TOKEN is not set for the router. The server was NOT started."});

  // Only the reference without a fallback is reported; VARNO_TEST_MODE is left out.
  EXPECT_THAT(manager_->agentEnvironmentVariables("weather"),
              ElementsAre("VARNO_TEST_WEATHER_TOKEN"));
  const std::string hint =
      "Reads VARNO_TEST_WEATHER_TOKEN from the environment your agents run in, which Varno does "
      "not see: agents can use it, but Varno cannot list its tools. To keep the value in the "
      "Vault instead, add VARNO_TEST_WEATHER_TOKEN to the Vault and use "
      "${vault:VARNO_TEST_WEATHER_TOKEN} in the server\u2019s settings.";
  // The harvest failed, yet the row shows the environment chip and the hint in place of the
  // harvest's error text. The inspector has to give the same hint, word for word.
  EXPECT_EQ(row("weather").status.chip, DiscoveryStateDisplay::agentEnvironment());
  EXPECT_EQ(row("weather").status.chipHelp, hint);
  ServerInspectorModel inspector(*manager_, *catalog_, dispatcher_, home_);
  inspector.setServer(server("weather"));
  EXPECT_EQ(inspector.discoveryCallout().text, hint);
}

TEST_F(ServerStateTest,
       AnEditToAnotherProgramForgetsTheFormerToolsAndOneWaitingForToolsLearnsThem) {
  // The harvest function writes to this local vector from the manager's workers. It is read only
  // after settle, and the last settle also makes sure that no worker started here still uses it
  // when the test returns.
  std::vector<std::string> harvested;
  // This replaces the fixture's manager, so it has to come before the load. The harvest always
  // fails, which means that no new tools can hide a leftover of the old ones.
  makeManager([&](const std::string& name) {
    harvested.push_back(name);
    return std::vector<HarvestResult>{{name, 0, false, "Harvest error: not reachable"}};
  });
  makeCatalog();
  writeConfig(R"({"mcpServers": {
    "notes": {"command": "notes-v1"},
    "imported": {"command": "npx", "disabled": true, "disabledUntilToolsKnown": true,
                 "enabledToolsOnly": true, "tools": {"echo": {"enabled": true}}}}})");
  writeTool("notes", "shout", "Shouts");
  load();
  ASSERT_EQ(manager_->allTools().size(), 1u);

  // The edit is made on a copy and reaches the manager only through updateServer. The name stays
  // the same, so the changed command alone must make the cached tools outdated.
  MCPServer edited = server("notes");
  edited.command = "notes-v2";
  manager_->updateServer(edited);
  settle();
  EXPECT_TRUE(manager_->allTools().empty()) << "the former program's tools are shown";
  // The tools must be gone from the store as well, not just from the manager's list.
  EXPECT_TRUE(store().listIndexableTools().empty());
  // The imported server is still switched off and is not harvested along with the edited one.
  EXPECT_THAT(harvested, ElementsAre("notes"));

  // Switching this server on is the only change, and its disabledUntilToolsKnown mark makes that
  // enough to start a harvest.
  MCPServer on = server("imported");
  on.isActive = true;
  manager_->updateServer(on);
  settle();
  EXPECT_THAT(harvested, ElementsAre("notes", "imported"));
}

}  // namespace
}  // namespace varno::testing
