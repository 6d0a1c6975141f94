/*
 * Follows a server's tools from harvest or cached schema files to the list and the discovery state
 * shown for it. The state is worked out from the tool count, the record of past harvests and
 * whether the vault can supply the secrets the entry refers to. Results arrive through workers and
 * a dispatcher, so tests settle or run pending work before reading them. One test uses a real peer
 * process; the others write results, schema files or secrets directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "Managers/Vault/InMemorySecretStore.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "Servers/ServerListFixture.hpp"
#include "VarnoTestSupport/TestPeers.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno::testing {
namespace {

using ServerHarvest = ServerListTest;

std::int64_t toolsOf(const std::vector<IndexableTool>& tools, const std::string& server) {
  return std::count_if(tools.begin(), tools.end(),
                       [&](const IndexableTool& tool) { return tool.serverName == server; });
}

TEST_F(ServerHarvest, RealHarvestMakesTheServerAvailable) {
  const auto script = serverEverythingScript();
  // Needs a script outside the test binary, so the test is skipped, not failed, where that is
  // absent.
  if (!script) GTEST_SKIP() << "test peers are not installed";
  manager_->loadServers();
  manager_->installServer("everything", "node", {script->string(), "stdio"}, {});
  EXPECT_THAT(manager_->harvesting(), ElementsAre("everything"));
  settle();

  EXPECT_THAT(manager_->harvesting(), IsEmpty());
  EXPECT_THAT(manager_->harvestAttempted(), ElementsAre("everything"));
  EXPECT_THAT(manager_->lastHarvestError(), IsEmpty());
  const auto count = toolsOf(manager_->allTools(), "everything");
  EXPECT_GT(count, 0);
  // Checks the order of the whole list, which callers may rely on, by tool name and not by server.
  EXPECT_TRUE(std::is_sorted(
      manager_->allTools().begin(), manager_->allTools().end(),
      [](const IndexableTool& a, const IndexableTool& b) { return a.name < b.name; }));
  EXPECT_GT(server("everything").estimatedTokens, 0);
  EXPECT_EQ(manager_->discoveryState(server("everything"), count), DiscoveryState::available);
}

TEST_F(ServerHarvest, UnknownNameCountsAsAttemptedWithoutError) {
  writeConfig(R"({"mcpServers": {"ghost": {"command": "ghost"}}})");
  manager_->loadServers();
  // Copied while the server is still listed. The file then loses it without a reload, so the
  // harvest is asked for a name the configuration no longer has.
  const MCPServer ghost = server("ghost");
  EXPECT_EQ(manager_->discoveryState(ghost, 0), DiscoveryState::needsActivation);
  writeConfig(R"({"mcpServers": {}})");
  manager_->harvestTools("ghost");
  settle();
  EXPECT_THAT(manager_->harvestAttempted(), ElementsAre("ghost"));
  EXPECT_THAT(manager_->lastHarvestError(), IsEmpty());
  // Attempted, no error and no tools reads as a server that has nothing to offer, where before the
  // attempt it read as needing activation.
  EXPECT_EQ(manager_->discoveryState(ghost, 0), DiscoveryState::emptyByDesign);
}

// A refused credential is the harvest's fact; the words of an error, which carry ports and
// names, decide nothing.
TEST_F(ServerHarvest, RecordedErrorsDecideTheState) {
  writeConfig(R"({"mcpServers": {"s": {"command": "s"}}})");
  manager_->loadServers();
  const MCPServer s = server("s");
  // The rows run in order against one manager, so each starts from what the last one left. The
  // second row brings no error and the earlier refusal still decides. Port 34011 contains 401 and
  // 40301 contains 403, yet both rows are plain failures, because the last field of the result
  // decides and not the text. The final success clears the error.
  const std::vector<std::pair<HarvestResult, DiscoveryState>> cases{
      {{"s", 0, false, "Harvest error: HTTP 401", true}, DiscoveryState::needsAuth},
      {{"s", 0, false, std::nullopt}, DiscoveryState::needsAuth},  // the error stays
      {{"s", 0, false, "Harvest error: spawn failed"}, DiscoveryState::failed},
      {{"s", 0, false, "Harvest error: s closed its event stream (http://127.0.0.1:34011/sse)"},
       DiscoveryState::failed},
      {{"s", 0, false, "Harvest error: HTTP 500 from s (http://127.0.0.1:40301/mcp)"},
       DiscoveryState::failed},
      {{"s", 0, false, "Harvest error: Unauthorized: invalid api key"}, DiscoveryState::failed},
      {{"s", 0, false, "Harvest error: HTTP 403 from s (http://127.0.0.1:1234/mcp)", true},
       DiscoveryState::needsAuth},
      {{"s", 0, true, std::nullopt}, DiscoveryState::emptyByDesign},
  };
  for (const auto& [result, state] : cases) {
    manager_->recordHarvest(result);
    EXPECT_EQ(manager_->discoveryState(s, 0), state) << result.error.value_or("none");
  }
  // Known tools outweigh the record: with a count of 3 the server is available although its last
  // harvest found none.
  EXPECT_EQ(manager_->discoveryState(s, 3), DiscoveryState::available);
}

TEST_F(ServerHarvest, VaultReferencesNeedTheVaultOnAndTheSecretPresent) {
  writeConfig(R"({"mcpServers": {
    "env": {"command": "e", "env": {"A": "plain", "B": "Bearer ${vault:TOKEN}"}},
    "header": {"url": "https://x", "headers": {"H": "${vault:}"}},
    "plain": {"command": "p", "env": {"A": "${vault:UNCLOSED"}}}})");
  manager_->loadServers();
  vault_.names = {"TOKEN"};
  const auto state = [&](const std::string& name) {
    return manager_->discoveryState(server(name), 0);
  };
  EXPECT_EQ(state("env"), DiscoveryState::needsAuth);  // vault off
  // Without its closing brace the text is no reference, so this server does not depend on the
  // vault.
  EXPECT_EQ(state("plain"), DiscoveryState::needsActivation);

  // Having been through onboarding turns the vault on while no explicit choice is stored. An
  // explicit false further down overrides it.
  defaults_.setBoolean(VaultFeature::didOnboardKey, true);
  EXPECT_EQ(state("env"), DiscoveryState::needsActivation);
  EXPECT_EQ(state("header"), DiscoveryState::needsAuth);
  defaults_.setBoolean(VaultFeature::enabledKey, false);
  EXPECT_EQ(state("env"), DiscoveryState::needsAuth);
}

// The application's vault, as last loaded: "Needs auth" clears once the secret is added, and
// returns when it is gone, without reloading the servers.
TEST_F(ServerHarvest, AFollowedVaultDecidesAndRetellsTheSecretsState) {
  writeConfig(
      R"({"mcpServers": {"env": {"command": "e", "env": {"B": "Bearer ${vault:TOKEN}"}}}})");
  manager_->loadServers();
  defaults_.setBoolean(VaultFeature::didOnboardKey, true);
  // These locals die before the manager does, which is why the test stops following the vault
  // before it ends.
  InMemorySecretStore store;
  VaultFeature feature(defaults_);
  VaultKeychain keychain(store, feature);
  VaultManager vault(keychain);
  manager_->followVault(&vault);
  int told = 0;
  const auto token = manager_->addObserver([&told] { ++told; });
  EXPECT_EQ(manager_->discoveryState(server("env"), 0), DiscoveryState::needsAuth);

  ASSERT_TRUE(vault.addSecret("TOKEN", "s3cret", ""));
  // At least one notice is asked for, not an exact number, since one change may be told more than
  // once.
  EXPECT_GE(told, 1);
  EXPECT_EQ(manager_->discoveryState(server("env"), 0), DiscoveryState::needsActivation);
  // Removing the secret from the keychain goes past the VaultManager, so the state changes when
  // the vault is loaded again.
  keychain.remove("TOKEN");
  vault.load();
  EXPECT_EQ(manager_->discoveryState(server("env"), 0), DiscoveryState::needsAuth);

  manager_->followVault(nullptr);
  // Once the vault is no longer followed, loading it must not reach the manager's observers.
  told = 0;
  vault.load();
  EXPECT_EQ(told, 0);
  // The observer refers to a local counter, so it is taken off before that goes out of scope.
  manager_->removeObserver(token);
}

TEST(VaultReferences, NamesBetweenMarkerAndClosingBrace) {
  // A name runs from the marker to the first closing brace, whatever lies between: "${vault:{A}}"
  // gives "{A" and the second brace is plain text. "B$" shows that a dollar sign does not end a
  // name. An unclosed marker gives nothing, but references before it still count.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"no reference", {}}, {"${vault:A}", {"A"}},    {"x${vault:A}y${vault:B$}z", {"A", "B$"}},
      {"${vault:}", {""}},  {"${vault:{A}}", {"{A"}}, {"${vault:A} ${vault:B", {"A"}},
  };
  for (const auto& [text, names] : cases) {
    EXPECT_EQ(MCPServerManager::vaultRefNames(text), names) << text;
  }
}

// How often each file of `folder` was opened while `action` ran, by file name.
std::map<std::string, int> opensDuring(const std::filesystem::path& folder,
                                       const std::function<void()>& action) {
  // Non-blocking, so that reading stops with an error once the queue is empty instead of waiting
  // for more events.
  UniqueFd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  EXPECT_TRUE(watch);
  // The watch covers the files directly in this folder, not those in folders below it, and has to
  // be in place before the action runs.
  EXPECT_GE(inotify_add_watch(watch.get(), folder.c_str(), IN_OPEN), 0);
  action();
  std::map<std::string, int> opens;
  // Events are read in place through a cast, so the buffer needs their alignment.
  alignas(inotify_event) char buffer[8192];
  for (ssize_t size; (size = ::read(watch.get(), buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      // An event about the watched folder itself carries no name and has a length of 0; opened
      // subfolders are skipped by their flag.
      if (event->len > 0 && !(event->mask & IN_ISDIR)) ++opens[event->name];
      // Records vary in size: the length covers the name with its padding, so header plus length
      // leads to the next one.
      at += sizeof(inotify_event) + event->len;
    }
  }
  return opens;
}

TEST_F(ServerHarvest, SchemaFilesGiveToolsAndTokenEstimates) {
  writeConfig(R"({"mcpServers": {"s": {"command": "s"}, "off": {"command": "o", "disabled": true},
                                  "old": {"command": "o"}}})");
  // Of the four files in "s" one becomes a tool. "two.json" has no description and "notes.md" is
  // no schema, yet both are opened; "skip.JSON" is not even opened, as the extension is matched by
  // case. "old" has no folder here and is found in the older place under .gemini.
  const auto schemas = home_ / ".agent/mcp/schemas";
  writeFile(schemas / "s/one.json", R"({"name":"one","description":"d"})");
  writeFile(schemas / "s/two.json", R"({"name":"two"})");
  writeFile(schemas / "s/notes.md", "aaaa bbbb cccc dd ee");
  writeFile(schemas / "s/skip.JSON", R"({"name":"three","description":"d"})");
  writeFile(schemas / "off/one.json", R"({"name":"hidden","description":"d"})");
  writeFile(home_ / ".gemini/antigravity/mcp/old/a.json", R"({"name":"a","description":"éé"})");
  // Each cached file is opened once for both the estimate and the registry (a large cache read
  // twice doubled the start-up time).
  const auto opens = opensDuring(schemas / "s", [&] { manager_->loadServers(); });
  EXPECT_EQ(opens, (std::map<std::string, int>{{"notes.md", 1}, {"one.json", 1}, {"two.json", 1}}));

  // More than the 10 tokens of its one listed tool. A disabled server gets an estimate too, though
  // its tools stay off the list.
  EXPECT_EQ(server("s").estimatedTokens, 19);
  EXPECT_EQ(server("off").estimatedTokens, 11);
  EXPECT_EQ(server("old").estimatedTokens, 10);
  EXPECT_THAT(manager_->allTools(), IsEmpty());  // published in a later step
  dispatcher_.runPending();
  std::vector<std::string> tools;
  for (const auto& tool : manager_->allTools()) tools.push_back(tool.serverName + "/" + tool.name);
  // Sorted by tool name, so "a" of the server "old" comes before "one" of "s".
  EXPECT_THAT(tools, ElementsAre("old/a", "s/one"));
  EXPECT_EQ(manager_->allTools()[1].estimatedTokens, 10);
  EXPECT_EQ(manager_->allTools()[1].schemaJSON, R"({"name":"one","description":"d"})");
}

}  // namespace
}  // namespace varno::testing
