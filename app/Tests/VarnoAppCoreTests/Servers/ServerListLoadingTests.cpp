/*
 * Checks how router_config.json becomes the list of servers and namespaces, and what loading does
 * when that file is absent or cannot be decoded. The list tests write the file under a temporary
 * home, call loadServers and read the manager's lists straight afterwards, without running the
 * dispatcher. Loading replaces whatever an earlier load had listed, identities included. The last
 * test uses no manager and pins how server and secret values compare and hash.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unordered_set>

#include "Managers/Support/AppLog.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Models/VaultSecret.hpp"
#include "Servers/ServerListFixture.hpp"

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace varno::testing {
namespace {

using ServerListLoading = ServerListTest;

TEST_F(ServerListLoading, ListsEveryEntryWithItsFieldsSortedByName) {
  writeConfig(R"({"mcpServers": {
    "remote": {"url": "https://example.com/mcp", "headers": {"A": "b"}, "exposure": "direct"},
    "beta": {"command": "node", "args": ["x.js"], "disabled": true, "exposure": "sideways"},
    "Zeta": {"command": "z", "disabled": false, "extra": 1}},
    "namespaces": {"work": {"servers": ["beta"], "description": "Work"}, "empty": {}},
    "other": true})");
  manager_->loadServers();
  // The order is by character code, not by alphabet: "Z" (90) comes before "b" (98).
  ASSERT_THAT(names(), ElementsAre("Zeta", "beta", "remote"));

  const auto& beta = server("beta");
  EXPECT_TRUE(isUuidText(beta.id));
  EXPECT_EQ(beta.command, "node");
  EXPECT_THAT(beta.args, ElementsAre("x.js"));
  EXPECT_FALSE(beta.isActive);
  EXPECT_EQ(beta.exposure, "sideways");
  EXPECT_FALSE(beta.isRemote);
  EXPECT_TRUE(server("Zeta").isActive);
  // An entry without an exposure counts as routed, while an unknown word such as "sideways" above
  // is kept as written.
  EXPECT_EQ(server("Zeta").exposure, "routed");
  const auto& remote = server("remote");
  EXPECT_EQ(remote.command, "");
  EXPECT_TRUE(remote.isRemote);
  EXPECT_EQ(remote.url, "https://example.com/mcp");
  EXPECT_EQ(remote.exposure, "direct");

  // Namespaces are sorted by name too: "empty" comes first although the file lists "work" first.
  ASSERT_EQ(manager_->namespaces().size(), 2u);
  EXPECT_EQ(manager_->namespaces()[0].name, "empty");
  EXPECT_THAT(manager_->namespaces()[0].servers, IsEmpty());
  EXPECT_THAT(manager_->namespaces()[1].servers, ElementsAre("beta"));
  EXPECT_EQ(manager_->namespaces()[1].description, "Work");

  // Every load gives every server a new identity.
  const MCPServer before = beta;
  // The copy has to be taken before this call, since beta refers to an element of the list that
  // the load replaces.
  manager_->loadServers();
  EXPECT_NE(server("beta"), before);
  EXPECT_EQ(std::count(manager_->servers().begin(), manager_->servers().end(), before), 0);
}

// The entries share one command, so only the name can decide the type. The name macro-render
// contains both "mac" and "render" and comes out as 3D Design, which pins the order in which
// keywords are tried.
TEST_F(ServerListLoading, InfersTheCategoryFromTheFirstMatchingKeyword) {
  writeConfig(R"({"mcpServers": {
    "Agent-Cloud": {"command": "a"}, "deployer": {"command": "a"}, "Blender": {"command": "a"},
    "cargo-x": {"command": "a"}, "xcode-mac": {"command": "a"}, "files": {"command": "a"},
    "macro-render": {"command": "a"}}})");
  manager_->loadServers();
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Agent-Cloud", "Orchestration"}, {"deployer", "Deployment"},
      {"Blender", "3D Design"},         {"cargo-x", "Development"},
      {"xcode-mac", "Apple Native"},    {"files", "Utility"},
      {"macro-render", "3D Design"}};
  for (const auto& [name, type] : expected) EXPECT_EQ(server(name).type, type) << name;
}

TEST_F(ServerListLoading, MissingFileIsSeededWithAnEmptyServerMap) {
  ScopedAppLogCapture capture;
  manager_->loadServers();
  EXPECT_THAT(capture.lines(),
              ElementsAre("Router config not found at " + config_.string() + ". Seeding defaults.",
                          "Seeded default router config at " + config_.string()));
  EXPECT_EQ(parseJson(readFile(config_)), parseJson(R"({"mcpServers":{}})"));
  // The seed is the app's own write, so the guard has to know it as such and not as an edit from
  // outside.
  EXPECT_TRUE(guard_.isSelfCaused(config_));
  EXPECT_TRUE(std::filesystem::is_directory(home_ / ".agent/mcp/schemas"));
  EXPECT_THAT(manager_->servers(), IsEmpty());
}

TEST_F(ServerListLoading, UndecodableFileListsNothingAndStaysUntouched) {
  // The first text lacks the server map; the second has a string where args needs an array.
  for (const std::string broken : {R"({})", R"({"mcpServers": {"a": {"args": "x"}}})"}) {
    // A good file is loaded first, so that the empty lists further down prove that the old entries
    // were dropped.
    writeConfig(R"({"mcpServers": {"a": {"command": "node"}}, "namespaces": {"n": {}}})");
    manager_->loadServers();
    ASSERT_EQ(manager_->servers().size(), 1u);

    writeConfig(broken);
    ScopedAppLogCapture capture;
    manager_->loadServers();
    ASSERT_EQ(capture.lines().size(), 1u) << broken;
    EXPECT_THAT(capture.lines()[0], StartsWith("Failed to decode router_config.json: "));
    EXPECT_THAT(capture.lines()[0], EndsWith("."));
    EXPECT_THAT(manager_->servers(), IsEmpty());
    EXPECT_THAT(manager_->namespaces(), IsEmpty());
    EXPECT_EQ(readFile(config_), broken);
  }
}

TEST(ServerModels, EqualityFollowsIdentity) {
  MCPServer server{"ID-1", "files", "npx", {}, true, "Utility", 0, "routed", false, std::nullopt};
  MCPServer copy = server;
  copy.isActive = false;
  copy.exposure = "direct";
  EXPECT_EQ(copy, server);
  // The set finds the changed copy only if the hash, like equality, leaves out the fields that
  // were edited.
  EXPECT_TRUE(std::unordered_set<MCPServer>{server}.contains(copy));
  copy.id = "ID-2";
  EXPECT_NE(copy, server);

  VaultSecret secret{"TOKEN", "GitHub", std::nullopt, std::nullopt};
  VaultSecret described = secret;
  described.description = "Other";
  // Secrets compare by their fields, unlike servers, so a new description makes them unequal while
  // id() stays the same.
  EXPECT_NE(described, secret);
  EXPECT_EQ(described.id(), secret.id());
  VaultSecret dated = secret;
  // The epoch is still a date: a set createdAt differs from an absent one.
  dated.createdAt = std::chrono::system_clock::time_point{};
  EXPECT_NE(dated, secret);
  EXPECT_EQ(std::hash<VaultSecret>()(secret), std::hash<VaultSecret>()(VaultSecret(secret)));
}

}  // namespace
}  // namespace varno::testing
