#include <gtest/gtest.h>

#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "Managers/Wiring/ServerDiscovery.hpp"
#include "Managers/Wiring/TomlDocument.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "Wiring/WiringFixture.hpp"

namespace varno {
namespace {

using testing::WiringTest;

// One server, "s", as a client writes it in its own forms, and the store entry the import makes
// of it. Removing the routing afterwards must give the client the same definition back.
struct ClientForm {
  const char* label;
  const char* client;
  const char* file;
  std::string text;
  std::string storeEntry;
  // Tools the store has cached for "s" before the import.
  std::vector<std::string> cachedTools = {};
};

const ClientForm clientForms[] = {
    {"Claude Code's variables in a local server's environment, defaults kept", "ClaudeCode",
     ".claude.json",
     R"({"numStartups": 3, "mcpServers": {"s": {"command": "npx", "args": ["-y", "s"],
         "env": {"TOKEN": "${TOKEN}", "BASE": "${BASE_URL:-https://api.example/v1}",
                 "MIXED": "a-${A}-b", "EMPTY": "${NONE:-}", "PLAIN": "p",
                 "VAULT": "${vault:KEY}"}}}})",
     R"({"command": "npx", "args": ["-y", "s"],
         "env": {"TOKEN": "${env:TOKEN}", "BASE": "${env:BASE_URL:-https://api.example/v1}",
                 "MIXED": "a-${env:A}-b", "EMPTY": "${env:NONE:-}", "PLAIN": "p",
                 "VAULT": "${vault:KEY}"}})"},
    {"Claude Code's variables in a remote server's headers", "ClaudeCode", ".claude.json",
     R"({"mcpServers": {"s": {"type": "http", "url": "https://h.example/mcp",
         "headers": {"Authorization": "Bearer ${TOK:-anonymous}", "X-Team": "${TEAM}"}}}})",
     R"({"url": "https://h.example/mcp",
         "headers": {"Authorization": "Bearer ${env:TOK:-anonymous}",
                     "X-Team": "${env:TEAM}"}})"},
    {"Claude Code's older SSE server", "ClaudeCode", ".claude.json",
     R"({"mcpServers": {"s": {"type": "sse", "url": "https://s.example/sse"}}})",
     R"({"url": "https://s.example/sse", "type": "sse"})"},
    {"Codex's server switched off", "Codex", ".codex/config.toml",
     "model = \"o3\"\n\n[mcp_servers.s]\ncommand = \"npx\"\nargs = [\"s\"]\nenabled = false\n",
     R"({"command": "npx", "args": ["s"], "disabled": true})"},
    {"Codex's tools switched off", "Codex", ".codex/config.toml",
     "[mcp_servers.s]\ncommand = \"npx\"\nargs = []\ndisabled_tools = [\"drop\", \"rm\"]\n",
     R"({"command": "npx",
         "tools": {"drop": {"enabled": false}, "rm": {"enabled": false}}})"},
    {"Codex's allow-list before the tools are known", "Codex", ".codex/config.toml",
     "[mcp_servers.s]\ncommand = \"npx\"\nargs = []\nenabled_tools = [\"read\", \"search\"]\n",
     R"({"command": "npx", "disabled": true, "disabledUntilToolsKnown": true,
         "enabledToolsOnly": true,
         "tools": {"read": {"enabled": true}, "search": {"enabled": true}}})"},
    {"Codex's allow-list of a server switched off, before the tools are known", "Codex",
     ".codex/config.toml",
     "[mcp_servers.s]\ncommand = \"npx\"\nargs = []\nenabled = false\n"
     "enabled_tools = [\"read\"]\n",
     R"({"command": "npx", "disabled": true, "enabledToolsOnly": true,
         "tools": {"read": {"enabled": true}}})"},
    {"Codex's allow-list once the tools are known",
     "Codex",
     ".codex/config.toml",
     "[mcp_servers.s]\ncommand = \"npx\"\nargs = []\nenabled_tools = [\"read\"]\n",
     R"({"command": "npx", "enabledToolsOnly": true, "tools": {"read": {"enabled": true},
         "write": {"enabled": false}, "delete": {"enabled": false}}})",
     {"read", "write", "delete"}},
    {"Codex's allow-list of a server switched off, once the tools are known",
     "Codex",
     ".codex/config.toml",
     "[mcp_servers.s]\ncommand = \"npx\"\nargs = []\nenabled = false\n"
     "enabled_tools = [\"read\"]\n",
     R"({"command": "npx", "disabled": true, "enabledToolsOnly": true,
         "tools": {"read": {"enabled": true}, "write": {"enabled": false}}})",
     {"read", "write"}},
    {"Codex's variables passed on to a local server", "Codex", ".codex/config.toml",
     "[mcp_servers.s]\ncommand = \"npx\"\nargs = []\nenv_vars = [\"GH_TOKEN\", \"HOME_DIR\"]\n\n"
     "[mcp_servers.s.env]\nA = \"1\"\n",
     R"({"command": "npx", "env": {"A": "1"}, "envVars": ["GH_TOKEN", "HOME_DIR"]})"},
    {"Codex's remote server switched off with a tool off", "Codex", ".codex/config.toml",
     "[mcp_servers.s]\nurl = \"https://r.example/mcp\"\nenabled = false\n"
     "disabled_tools = [\"x\"]\n",
     R"({"url": "https://r.example/mcp", "disabled": true,
         "tools": {"x": {"enabled": false}}})"},
};

class ClientFormsRoundTripTest : public WiringTest {
 protected:
  std::filesystem::path storeFile() const { return home_ / ".agent/router_config.json"; }
  std::filesystem::path schemas() const { return home_ / ".agent/mcp/schemas/s"; }

  // The definition of "s" in Codex's file.
  TomlDocument::Server codexServer(const std::filesystem::path& file) const {
    const auto servers = TomlDocument::servers(read(file));
    EXPECT_TRUE(servers && servers->size() == 1u) << read(file);
    if (!servers || servers->empty()) return {};
    return servers->front();
  }

  SafetyEnv safetyEnv() const {
    return OnboardingSafety::makeEnv(home_, manager_->profiles(), storeFile(),
                                     home_ / ".agent/skills", home_ / ".agent/rules");
  }

  // The definition of "s" in a client file: the JSON object, or the TOML table as read.
  static std::string definitionOf(const ClientForm& form, const std::string& text) {
    if (std::string_view(form.file).ends_with(".json")) {
      return prettyJson(parseJson(text)["mcpServers"]["s"], false);
    }
    const auto servers = TomlDocument::servers(text);
    if (!servers) return "not TOML: " + text;
    for (const auto& server : *servers) {
      if (server.name != "s") continue;
      auto table = AnyCodable::object();
      table["command"] = server.command.value_or("");
      table["args"] = server.args;
      table["env"] = server.env;
      table["url"] = server.url.value_or("");
      table["envVars"] = server.envVars;
      table["enabled"] = server.enabled.value_or(true);
      if (server.enabledTools) table["enabledTools"] = *server.enabledTools;
      table["disabledTools"] = server.disabledTools;
      return prettyJson(table, false);
    }
    return "no server s in: " + text;
  }
};

TEST_F(ClientFormsRoundTripTest, EachClientsOwnFormsAreImportedAndGivenBackOnEject) {
  for (const auto& form : clientForms) {
    SCOPED_TRACE(form.label);
    std::filesystem::remove(storeFile());
    std::filesystem::remove_all(schemas());
    for (const auto& tool : form.cachedTools) {
      write(schemas() / (tool + ".json"), R"({"name": ")" + tool + "\"}");
    }
    const auto file = home_ / form.file;
    write(file, form.text);
    const auto client = profile(form.client);

    EXPECT_EQ(manager_->wire(client).imported, std::vector<std::string>{"s"});
    EXPECT_EQ(prettyJson(parseJson(read(storeFile()))["mcpServers"]["s"], false),
              prettyJson(parseJson(form.storeEntry), false));

    OnboardingSafety::eject(safetyEnv());
    EXPECT_EQ(definitionOf(form, read(file)), definitionOf(form, form.text)) << read(file);
    EXPECT_EQ(manager_->detect(client), WiringStatus::other);
    std::filesystem::remove(file);
  }
}

// A server imported switched off only while its tools were unknown: the review step says why,
// and once the user switches it on and its tools are cached, every other tool is written off.
// The eject gives the client's allow-list back, switched off only when the user switched it off.
TEST_F(ClientFormsRoundTripTest, AnAllowListStaysOneThroughSwitchingAndHarvest) {
  const auto codex = profile("Codex");
  const auto file = home_ / ".codex/config.toml";
  const std::string original = "[mcp_servers.s]\ncommand = \"npx\"\nenabled_tools = [\"read\"]\n";
  write(file, original);
  const auto discovered = manager_->discoveredServers(codex);
  ASSERT_EQ(discovered.size(), 1u);
  EXPECT_TRUE(discovered[0].allowsNamedToolsOnly) << "the review step says why it is off";
  manager_->wire(codex);
  const StoreManager store(home_ / ".agent");
  ASSERT_EQ(store.listServers().size(), 1u);
  EXPECT_FALSE(store.listServers()[0].active);

  store.toggleServer("s", true);
  store.writeToolSchemas("s", {ToolDefinition{"read", std::nullopt, std::nullopt},
                               ToolDefinition{"write", std::nullopt, std::nullopt}});
  EXPECT_EQ(parseJson(read(storeFile()))["mcpServers"]["s"],
            parseJson(R"({"command": "npx", "enabledToolsOnly": true,
                          "tools": {"read": {"enabled": true}, "write": {"enabled": false}}})"));
  std::vector<std::string> offered;
  for (const auto& tool : store.listIndexableTools()) offered.push_back(tool.name);
  EXPECT_EQ(offered, std::vector<std::string>{"read"});

  for (const bool switchedOff : {false, true}) {
    SCOPED_TRACE(switchedOff ? "switched off by the user" : "switched on");
    store.toggleServer("s", !switchedOff);
    OnboardingSafety::eject(safetyEnv());
    const auto server = codexServer(file);
    EXPECT_EQ(server.enabled, switchedOff ? std::optional(false) : std::nullopt);
    EXPECT_EQ(server.enabledTools, std::vector<std::string>{"read"});
    EXPECT_TRUE(server.disabledTools.empty());
    write(file, original);
    manager_->wire(codex);
  }
}

// The review step explains a server as switched off only when the import will switch it off:
// an allow-list the client keeps on, for a server whose tools the store does not know yet.
TEST_F(ClientFormsRoundTripTest, OnlyAServerThatWillWaitForItsToolsIsExplained) {
  struct Case {
    const char* label;
    const char* table;
    const char* store;
    bool toolsCached;
    bool explained;
  };
  const Case cases[] = {
      {"nothing known", "enabled_tools = [\"read\"]", nullptr, false, true},
      {"tools cached", "enabled_tools = [\"read\"]", nullptr, true, false},
      {"the store's own entry wins", "enabled_tools = [\"read\"]",
       R"({"mcpServers": {"s": {"command": "npx"}}})", false, false},
      {"another server in the store", "enabled_tools = [\"read\"]",
       R"({"mcpServers": {"t": {"command": "npx"}}})", false, true},
      {"switched off by the user", "enabled = false\nenabled_tools = [\"read\"]", nullptr, false,
       false},
      {"no allow-list", "disabled_tools = [\"rm\"]", nullptr, false, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    std::filesystem::remove(storeFile());
    std::filesystem::remove_all(schemas());
    if (row.store) write(storeFile(), row.store);
    if (row.toolsCached) write(schemas() / "read.json", R"({"name": "read"})");
    write(home_ / ".codex/config.toml",
          std::string("[mcp_servers.s]\ncommand = \"npx\"\n") + row.table + "\n");
    const auto discovered = manager_->discoveredServers(profile("Codex"));
    ASSERT_EQ(discovered.size(), 1u);
    EXPECT_EQ(discovered[0].allowsNamedToolsOnly, row.explained);
  }
}

// Codex starts the router with a fixed set of variables: its entry names the ones the store's
// references need, follows every change of that set, and unwiring gives the file back as it was.
TEST_F(ClientFormsRoundTripTest, CodexPassesOnTheVariablesTheStoreNeeds) {
  const auto codexFile = home_ / ".codex/config.toml";
  const std::string original = "model = \"o3\"\n\n[mcp_servers.own]\ncommand = \"own\"\n";
  write(codexFile, original);
  write(storeFile(), R"({"mcpServers": {
    "peer": {"url": "https://p.example/mcp", "headers": {"Authorization": "Bearer ${env:PEER_BEARER}"}},
    "local": {"command": "x", "env": {"DIR": "${env:WORK_DIR:-/tmp}", "K": "${vault:K}"}}}})");
  manager_->wire(profile("Codex"));
  const auto routerLines = [&](const std::string& envVars) {
    return "[mcp_servers.varno]\ncommand = \"" + routerPath_.string() + "\"\nargs = []\n" +
           envVars + "\n[mcp_servers.varno.env]\nPATH = \"" + loginPath + "\"\n";
  };
  EXPECT_EQ(read(codexFile),
            "model = \"o3\"\n\n" + routerLines("env_vars = [\"PEER_BEARER\", \"WORK_DIR\"]\n"));

  // Wiring another client brings a new variable: Codex's entry names it too.
  write(home_ / ".claude.json", R"({"mcpServers": {"gh": {"command": "gh",
                                     "env": {"GH_TOKEN": "${GH_TOKEN}"}}}})");
  manager_->wire(profile("ClaudeCode"));
  EXPECT_EQ(read(codexFile),
            "model = \"o3\"\n\n" +
                routerLines("env_vars = [\"GH_TOKEN\", \"PEER_BEARER\", \"WORK_DIR\"]\n"));

  // A change of the store by any other hand: the list follows; without references it goes. Only
  // the router's own line changes, so the backup from before the wiring stays the newest.
  const auto backups = backupsOf(codexFile).size();
  manager_->refreshRouterVariables();
  EXPECT_EQ(backupsOf(codexFile).size(), backups);
  write(storeFile(), R"({"mcpServers": {"own": {"command": "own"}}})");
  manager_->refreshRouterVariables();
  EXPECT_EQ(read(codexFile), "model = \"o3\"\n\n" + routerLines(""));
  write(storeFile(), R"({"mcpServers": {"own": {"command": "own", "env": {"T": "${env:T}"}}}})");
  manager_->refreshRouterVariables();
  EXPECT_EQ(read(codexFile), "model = \"o3\"\n\n" + routerLines("env_vars = [\"T\"]\n"));
  EXPECT_EQ(backupsOf(codexFile).size(), backups);

  manager_->unwire(profile("Codex"));
  EXPECT_EQ(read(codexFile), original);
}

// A variable Codex passes on only when it is set stays one the router passes on only when it is
// set: the store holds no reference that would fail without it, and Codex's router entry still
// hands it to the router, so the server inherits it.
TEST_F(ClientFormsRoundTripTest, APassThroughVariableIsPassedWhenSetAndRequiredByNothing) {
  const auto codexFile = home_ / ".codex/config.toml";
  write(codexFile, "[mcp_servers.s]\ncommand = \"npx\"\nenv_vars = [\"CODEX_PASS\"]\n");
  manager_->wire(profile("Codex"));

  const auto entry = parseJson(read(storeFile()))["mcpServers"]["s"];
  EXPECT_FALSE(entry.contains("env")) << "no reference that would fail while unset";
  EXPECT_EQ(entry["envVars"], parseJson(R"(["CODEX_PASS"])"));
  const auto router = TomlDocument::servers(read(codexFile));
  ASSERT_TRUE(router && router->size() == 1u) << read(codexFile);
  EXPECT_EQ(router->front().envVars, std::vector<std::string>{"CODEX_PASS"});
}

}  // namespace
}  // namespace varno
