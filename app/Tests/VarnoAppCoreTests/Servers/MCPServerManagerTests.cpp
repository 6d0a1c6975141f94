/*
 * Runs MCPServerManager against a real router_config.json in a temporary home. A test writes the
 * file, drives the manager, then compares the published list, the content on disk, the fake trash
 * and the log. The guard shared with the manager tells whether a change of the file counts as the
 * application's own, and an observer counts how often the manager publishes. Text a test writes
 * goes straight to disk, so the manager learns of it when it next reads the file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "Trash/FakeTrash.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "QuorlMCPStore/AtomicFile.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace varno {
namespace {

// Keeps the manager's order, so matching with ElementsAre checks the sorting as well as the names.
std::vector<std::string> names(const std::vector<MCPServer>& servers) {
  std::vector<std::string> result;
  for (const auto& server : servers) result.push_back(server.name);
  return result;
}

class MCPServerManagerTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    // The base has to run first, because config_ and the manager are both built from home_.
    TemporaryHomeTest::SetUp();
    config_ = home_ / ".agent/router_config.json";
    manager_ = std::make_unique<MCPServerManager>(home_, guard_);
    manager_->setTrash(&trash_);
    manager_->addObserver([this] { ++published_; });
  }

  void writeConfig(std::string_view text) {
    // A fresh home may lack the folder. The temporary stream closes at the end of its statement,
    // so the text is on disk before the manager reads it, and it replaces whatever the file held.
    fs::create_directories(config_.parent_path());
    std::ofstream(config_) << text;
  }

  fs::path config_;
  SelfWriteGuard guard_;
  testing::FakeTrash trash_;
  // Declared after guard_ and trash_ so that it is destroyed before them; it was handed the
  // address of trash_.
  std::unique_ptr<MCPServerManager> manager_;
  int published_ = 0;
};

TEST_F(MCPServerManagerTest, LoadsServersAndNamespaces) {
  writeConfig(R"({"mcpServers": {
    "b": {"url": "https://example.com/mcp", "exposure": "direct"},
    "a": {"command": "node", "args": ["x.js"], "disabled": true}},
    "namespaces": {"work": {"servers": ["a"]}}})");
  manager_->loadServers();
  EXPECT_EQ(manager_->routerConfigURL(), config_);
  // The list is ordered by name, not by place in the file, where "b" comes first. The indexes
  // below rely on that.
  ASSERT_THAT(names(manager_->servers()), ElementsAre("a", "b"));
  const auto& a = manager_->servers()[0];
  EXPECT_EQ(a.id, "a");
  EXPECT_EQ(a.command, "node");
  EXPECT_THAT(a.args, ElementsAre("x.js"));
  EXPECT_FALSE(a.isActive);
  EXPECT_EQ(manager_->servers()[1].exposure, ExposureMode::direct);
  ASSERT_EQ(manager_->namespaces().size(), 1u);
  EXPECT_THAT(manager_->namespaces()[0].servers, ElementsAre("a"));
  EXPECT_EQ(published_, 1);
}

TEST_F(MCPServerManagerTest, MissingConfigurationIsSeededAsTheApplicationsOwnWrite) {
  ScopedAppLogCapture capture;
  manager_->loadServers();
  EXPECT_THAT(capture.lines(), ElementsAre(HasSubstr("router configuration not found")));
  ASSERT_TRUE(fs::exists(config_));
  EXPECT_EQ(StoreManager(home_ / ".agent").readRouterConfig(), RouterConfig{});
  EXPECT_TRUE(guard_.isSelfCaused(config_));
  EXPECT_THAT(manager_->servers(), IsEmpty());
  EXPECT_EQ(published_, 1);
}

// A good load comes first, so the empty list after the second load shows that old servers are
// dropped, not kept. The number 42 is valid JSON but no command string, so it is the decoding that
// fails, not the parsing.
TEST_F(MCPServerManagerTest, UndecodableConfigurationPublishesEmptyListsAndStaysUntouched) {
  writeConfig(R"({"mcpServers": {"a": {"command": "node"}}})");
  manager_->loadServers();
  ASSERT_EQ(manager_->servers().size(), 1u);
  const std::string broken = R"({"mcpServers": {"a": {"command": 42}}})";
  writeConfig(broken);
  ScopedAppLogCapture capture;
  manager_->loadServers();
  EXPECT_THAT(manager_->servers(), IsEmpty());
  EXPECT_THAT(capture.lines(), ElementsAre(HasSubstr("router_config.json")));

  // Deleting or restoring never replaces a file it cannot read.
  ServerEntry entry;
  entry.command = "node";
  manager_->restoreServer("b", entry);
  EXPECT_EQ(readFile(config_), broken);
}

TEST_F(MCPServerManagerTest, DeleteTrashesTheStoredEntryAndDropsTheServerEverywhere) {
  writeConfig(R"({"mcpServers": {
    "a": {"command": "node", "env": {"TOKEN": "${vault:T}"}, "tools": {"t": {"enabled": false}}},
    "b": {"command": "python3"}},
    "namespaces": {"work": {"servers": ["a", "b"]}}})");
  manager_->loadServers();
  // Forgets the notice sent by the load, so the 1 expected at the end counts the deletion alone.
  published_ = 0;

  manager_->deleteServer("a");
  ASSERT_EQ(trash_.servers.size(), 1u);
  EXPECT_EQ(trash_.servers[0].name, "a");
  // The trash receives the vault reference as it was written, not a resolved value.
  EXPECT_EQ(trash_.servers[0].entry.env->at("TOKEN"), "${vault:T}");
  EXPECT_EQ(trash_.servers[0].entry.tools->at("t").enabled, false);

  const auto config = StoreManager(home_ / ".agent").readRouterConfig();
  EXPECT_FALSE(config.mcpServers.contains("a"));
  EXPECT_THAT(config.namespaces->at("work").servers, ElementsAre("b"));
  EXPECT_THAT(names(manager_->servers()), ElementsAre("b"));
  EXPECT_TRUE(guard_.isSelfCaused(config_));
  EXPECT_EQ(published_, 1);
}

TEST_F(MCPServerManagerTest, TrashThatCannotTakeTheServerKeepsIt) {
  writeConfig(R"({"mcpServers": {"a": {"command": "node"}}})");
  manager_->loadServers();
  const auto before = readFile(config_);
  trash_.accept = false;
  ScopedAppLogCapture capture;
  manager_->deleteServer("a");
  EXPECT_THAT(capture.lines(), ElementsAre("Failed to delete server a: it could not be moved to "
                                           "the trash"));
  EXPECT_EQ(readFile(config_), before);
  EXPECT_THAT(names(manager_->servers()), ElementsAre("a"));
}

TEST_F(MCPServerManagerTest, RestoreFindsAFreeNameAndReloads) {
  writeConfig(R"({"mcpServers": {"a": {"command": "node"}}})");
  manager_->loadServers();
  ServerEntry entry;
  entry.command = "python3";
  entry.args = std::vector<std::string>{"-m", "srv"};
  manager_->restoreServer("a", entry);
  manager_->restoreServer("a", entry);
  manager_->restoreServer("c", entry);
  // The second free name sorts before the first: after "a (restored" comes a space in one and ")"
  // in the other, and the space has the lower code.
  EXPECT_THAT(names(manager_->servers()), ElementsAre("a", "a (restored 2)", "a (restored)", "c"));
  EXPECT_EQ(StoreManager(home_ / ".agent").readRouterConfig().mcpServers.at("a (restored)"), entry);
  EXPECT_TRUE(guard_.isSelfCaused(config_));

  ScopedAppLogCapture capture;
  manager_->restoreServer("", entry);
  EXPECT_THAT(capture.lines(), ElementsAre(::testing::StartsWith("Failed to restore server : ")));
}

}  // namespace
}  // namespace varno
