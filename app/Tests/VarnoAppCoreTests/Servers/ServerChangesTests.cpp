#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Managers/Support/AppLog.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Servers/ServerListFixture.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

namespace varno::testing {
namespace {

// Records the names harvested instead of starting anything.
class ServerChanges : public ServerListTest {
 protected:
  void SetUp() override {
    ServerListTest::SetUp();
    makeManager([this](const std::string& name) {
      std::lock_guard lock(mutex_);
      harvested_.push_back(name);
      return std::vector<HarvestResult>{{name, 0, true, std::nullopt}};
    });
  }

  // A harvest an edit or a switch started must not outlive the list it records into.
  void TearDown() override {
    if (manager_) manager_->waitForHarvestWorkers();
    ServerListTest::TearDown();
  }

  std::vector<std::string> harvested() {
    // Settling comes before the lock: a worker still running needs the same mutex to add its name,
    // and the list is complete once the workers are done.
    settle();
    std::lock_guard lock(mutex_);
    return harvested_;
  }

  // Parses the file afresh rather than asking the manager, so keys that were dropped, kept or left
  // out show exactly as written.
  AnyCodable stored() const { return parseJson(readFile(config_)); }

  // Deletes the named server into the Trash and restores it from there.
  void deleteAndRestore(const std::string& name) {
    manager_->deleteServer(server(name).id);
    // Expects an empty trash beforehand, so it works once per test. A failed ASSERT leaves this
    // helper but not the test that called it.
    ASSERT_EQ(trash_.servers.size(), 1u);
    manager_->restoreServer(trash_.servers[0].name, MCPServerJSON::from(trash_.servers[0].entry));
  }

  std::mutex mutex_;
  std::vector<std::string> harvested_;
};

TEST_F(ServerChanges, InstallsTakeAFreeNameAndStartAHarvest) {
  manager_->loadServers();
  // Three installs under one name give "weather", "weather-restored" and "weather-restored-2". The
  // empty arguments and environment are left out of the file, so the stored entry holds its
  // command alone.
  for (int i = 0; i < 3; ++i) manager_->installServer("weather", "npx", {}, {});
  manager_->installRemoteServer("remote", "https://example.com/mcp", {{"Authorization", "x"}});
  EXPECT_THAT(names(), ElementsAre("remote", "weather", "weather-restored", "weather-restored-2"));
  EXPECT_EQ(stored()["mcpServers"]["weather"], parseJson(R"({"command": "npx"})"));
  EXPECT_EQ(stored()["mcpServers"]["remote"],
            parseJson(R"({"url": "https://example.com/mcp", "headers": {"Authorization": "x"}})"));
  // Nothing has been settled yet, so all four names still count as being harvested; the set is
  // empty once harvested() has settled.
  EXPECT_EQ(manager_->harvesting().size(), 4u);
  EXPECT_TRUE(guard_.isSelfCaused(config_));
  // Each harvest runs on a worker of its own, so they end in any order.
  EXPECT_THAT(harvested(),
              UnorderedElementsAre("weather", "weather-restored", "weather-restored-2", "remote"));
  EXPECT_THAT(manager_->harvesting(), IsEmpty());
}

TEST_F(ServerChanges, RefusedInstallChangesNothingAndStartsNoHarvest) {
  writeConfig(R"({"mcpServers": {"a": {"command": "node"}}})");
  manager_->loadServers();
  const auto before = readFile(config_);
  ScopedAppLogCapture capture;
  // A command of blanks is refused just as an empty address is. Each refusal logs one line and
  // leaves the file byte for byte as it was.
  manager_->installServer("blank", "  ", {}, {});
  manager_->installRemoteServer("nowhere", "", {});
  EXPECT_THAT(capture.lines(),
              ElementsAre(StartsWith("Failed to install server blank: router_config invalid"),
                          StartsWith("Failed to install remote server nowhere: ")));
  EXPECT_EQ(readFile(config_), before);
  EXPECT_THAT(names(), ElementsAre("a"));
  EXPECT_THAT(manager_->harvesting(), IsEmpty());
  EXPECT_THAT(harvested(), IsEmpty());
}

TEST_F(ServerChanges, EditWritesOnlyItsOwnEntry) {
  writeConfig(R"({"mcpServers": {
    "a": {"command": "node", "args": ["a.js"], "env": {"K": "v"}, "tools": {"t": {"enabled": false}}},
    "r": {"url": "https://example.com", "headers": {"H": "1"}, "exposure": "direct"}},
    "namespaces": {"n": {"servers": ["a", "r"]}}})");
  manager_->loadServers();
  // Written by another program after the load.
  auto config = stored();
  // The manager's list does not know "late". Were the save to write out that list instead of
  // changing one entry of the current file, "late" would be lost.
  config["mcpServers"]["late"] = {{"command", "late"}};
  writeConfig(config.dump());

  MCPServer a = server("a");
  a.isActive = false;
  a.exposure = "direct";
  // Emptied arguments remove the "args" key, while "env" and "tools", which the edit did not
  // touch, stay.
  a.args = {};
  manager_->updateServer(a);
  MCPServer r = server("r");
  // An exposure the store does not know is not written. The "direct" stored for "r" goes as well,
  // so the entry ends up without the key.
  r.exposure = "sideways";
  manager_->updateServer(r);

  EXPECT_EQ(stored(), parseJson(R"({"mcpServers": {
    "a": {"command": "node", "env": {"K": "v"}, "tools": {"t": {"enabled": false}},
          "disabled": true, "exposure": "direct"},
    "r": {"url": "https://example.com", "headers": {"H": "1"}},
    "late": {"command": "late"}},
    "namespaces": {"n": {"servers": ["a", "r"]}}})"));
  EXPECT_FALSE(server("a").isActive);
  EXPECT_TRUE(guard_.isSelfCaused(config_));

  // A value from before the last reload is no longer listed.
  manager_->loadServers();
  const auto before = readFile(config_);
  manager_->updateServer(a);
  EXPECT_EQ(readFile(config_), before);
}

TEST_F(ServerChanges, EditNeverWritesAServerTheFileLostOrAFileItCannotRead) {
  writeConfig(R"({"mcpServers": {"a": {"command": "node"}, "b": {"command": "b"}}})");
  manager_->loadServers();
  MCPServer a = server("a");
  a.isActive = false;

  // In the first file "a" is gone, and saving must not bring it back. In the second its command is
  // a number, so the file cannot be decoded. Both times the save logs a failure and leaves the
  // text alone.
  for (const std::string file :
       {R"({"mcpServers": {"b": {"command": "b"}}})", R"({"mcpServers": {"a": {"command": 1}}})"}) {
    writeConfig(file);
    ScopedAppLogCapture capture;
    manager_->updateServer(a);
    EXPECT_THAT(capture.lines(), ElementsAre(StartsWith("Failed to save router configurations: ")));
    EXPECT_EQ(readFile(config_), file);
  }
}

TEST_F(ServerChanges, DeleteThenRestoreGivesTheEntryBackExactly) {
  // Holds more than the list shows, such as tool overrides and headers beside a command, so a
  // field lost on the way through the trash would show in the comparison.
  const auto entry = R"({"command": "node", "args": ["s.js"], "env": {"T": "${vault:T}"},
      "headers": {"H": "v"}, "disabled": true, "exposure": "direct",
      "tools": {"t": {"enabled": false, "nameOverride": "n", "descriptionOverride": "d"}}})";
  writeConfig(std::string(R"({"mcpServers": {"a": )") + entry +
              R"(, "b": {"command": "b"}}, "namespaces": {"n": {"servers": ["a", "b"]}}})");
  manager_->loadServers();
  auto config = stored();
  config["mcpServers"]["late"] = {{"command", "late"}};
  writeConfig(config.dump());

  ScopedAppLogCapture capture;
  manager_->deleteServer(server("a").id);
  ASSERT_EQ(trash_.servers.size(), 1u);
  EXPECT_EQ(trash_.servers[0].name, "a");
  // The deletion takes "a" off the list without reading the file again, so "late" is on disk but
  // not yet listed. The restore further down reloads, and then it appears.
  EXPECT_THAT(names(), ElementsAre("b"));
  EXPECT_THAT(capture.lines(), ElementsAre("Saved server configurations to: " + config_.string()));
  EXPECT_EQ(stored(),
            parseJson(R"({"mcpServers": {"b": {"command": "b"}, "late": {"command": "late"}},
                                    "namespaces": {"n": {"servers": ["b"]}}})"));

  manager_->restoreServer(trash_.servers[0].name, MCPServerJSON::from(trash_.servers[0].entry));
  // Entry comparison is between parsed values, so key order and spacing in the file do not matter.
  EXPECT_EQ(stored()["mcpServers"]["a"], parseJson(entry));
  EXPECT_THAT(names(), ElementsAre("a", "b", "late"));
}

TEST_F(ServerChanges, AnOlderSseServerKeepsItsMarkThroughDeleteAndRestore) {
  const auto entry = R"({"url": "https://h.example/sse", "type": "sse", "headers": {"H": "v"}})";
  writeConfig(std::string(R"({"mcpServers": {"old": )") + entry + "}}");
  manager_->loadServers();
  deleteAndRestore("old");
  EXPECT_EQ(stored()["mcpServers"]["old"], parseJson(entry));
}

// A client's allow-list stays one through every change of the app; the mark that only the
// import switched the server off goes once the user turns the switch.
TEST_F(ServerChanges, AnAllowListKeepsItsMarksThroughEditsDeleteAndRestore) {
  const auto entry = R"({"command": "npx", "disabled": true, "disabledUntilToolsKnown": true,
      "enabledToolsOnly": true, "tools": {"read": {"enabled": true}}})";
  writeConfig(std::string(R"({"mcpServers": {"s": )") + entry + "}}");
  manager_->loadServers();
  deleteAndRestore("s");
  EXPECT_EQ(stored()["mcpServers"]["s"], parseJson(entry));

  // The same copy serves for three updates: saving an edit keeps the ids, unlike a reload.
  MCPServer s = server("s");
  s.exposure = "direct";
  manager_->updateServer(s);
  EXPECT_EQ(stored()["mcpServers"]["s"]["disabledUntilToolsKnown"], true);
  // Switching on removes "disabled" and the import's mark together. Switching off again brings
  // back "disabled" alone, since by then it is the user's choice; "enabledToolsOnly" stays
  // throughout.
  for (const bool active : {true, false}) {
    s.isActive = active;
    manager_->updateServer(s);
    const auto written = stored()["mcpServers"]["s"];
    EXPECT_EQ(written["enabledToolsOnly"], true);
    EXPECT_FALSE(written.contains("disabledUntilToolsKnown")) << written.dump();
    EXPECT_EQ(written.contains("disabled"), !active);
  }
}

// The projects a client had a server off in stay through the user's switch: off, it is off
// everywhere; on again, it is still off there.
TEST_F(ServerChanges, TheUsersSwitchKeepsTheProjectsItIsOffIn) {
  writeConfig(R"({"mcpServers": {"gh": {"command": "npx", "disabledInProjects": ["~/work"]}}})");
  manager_->loadServers();
  MCPServer gh = server("gh");
  // Starts with off, because the server is on in the file and each pass has to be a real change of
  // the switch.
  for (const bool active : {false, true}) {
    gh.isActive = active;
    manager_->updateServer(gh);
    const auto written = stored()["mcpServers"]["gh"];
    EXPECT_EQ(written["disabledInProjects"], parseJson(R"(["~/work"])")) << written.dump();
    EXPECT_EQ(written.contains("disabled"), !active);
  }
}

TEST_F(ServerChanges, TrashThatCannotTakeTheServerKeepsIt) {
  writeConfig(R"({"mcpServers": {"a": {"command": "node"}}})");
  manager_->loadServers();
  const auto before = readFile(config_);
  // The trash is asked before the file is changed, so its refusal leaves the entry both on disk
  // and in the list.
  trash_.accept = false;
  ScopedAppLogCapture capture;
  manager_->deleteServer(server("a").id);
  EXPECT_THAT(capture.lines(),
              ElementsAre("Failed to delete server a: it could not be moved to the trash"));
  EXPECT_EQ(readFile(config_), before);
  EXPECT_THAT(names(), ElementsAre("a"));
}

TEST_F(ServerChanges, RestoreTakesAFreeNameAndNeverReplacesAnUnreadableFile) {
  writeConfig(R"({"mcpServers": {"a": {"command": "node"}}})");
  manager_->loadServers();
  MCPServerJSON entry;
  entry.command = "python3";
  // Not an exposure the store knows, so the restored entry is written without one.
  entry.exposure = "sideways";
  manager_->restoreServer("a", entry);
  manager_->restoreServer("a", entry);
  EXPECT_THAT(names(), ElementsAre("a", "a-restored", "a-restored-2"));
  EXPECT_EQ(stored()["mcpServers"]["a-restored"], parseJson(R"({"command": "python3"})"));
  // Unlike an install, a restore starts no harvest.
  EXPECT_THAT(harvested(), IsEmpty());

  const std::string broken = R"({"mcpServers": {"a": {"command": 42}}})";
  writeConfig(broken);
  ScopedAppLogCapture capture;
  manager_->restoreServer("b", entry);
  EXPECT_THAT(capture.lines(), ElementsAre(StartsWith("Failed to restore server b: ")));
  EXPECT_EQ(readFile(config_), broken);
}

}  // namespace
}  // namespace varno::testing
