#include <gtest/gtest.h>

#include "Managers/Onboarding/StandaloneConfig.hpp"
#include "Managers/Wiring/ServerImport.hpp"
#include "Managers/Wiring/TomlDocument.hpp"
#include "Onboarding/OnboardingSafetyFixture.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;
using testing::OnboardingSafetyTest;

class OnboardingEjectTest : public OnboardingSafetyTest {
 protected:
  void SetUp() override {
    OnboardingSafetyTest::SetUp();
    router_ = home_ / ".agent/bin/quorl-mcp-router";
    write(router_, "#!/bin/sh\n");
    fs::permissions(router_, fs::perms::owner_all, fs::perm_options::replace);
  }

  std::string jsonWired() const {
    return "{\"other\": 1, \"mcpServers\": {\"varno\": {\"command\": \"" + router_.string() +
           "\"}, \"old\": {\"command\": \"x\"}}}";
  }
  std::string tomlWired() const {
    return "# mine\nmodel = \"o3\"\n\n[mcp_servers.varno]\ncommand = \"" + router_.string() +
           "\"\n\n[mcp_servers.varno.env]\nPATH = \"/bin\"\n\n[profiles.fast]\nmodel = \"m\"\n";
  }

  void writeStore() const {
    write(home_ / ".agent/router_config.json", R"({"mcpServers": {
      "varno": {"command": "/x/quorl-mcp-router"},
      "files": {"command": "npx", "args": ["-y", "files"], "env": {"TOKEN": "${vault:T}"},
                "disabled": true},
      "remote": {"url": "https://r.example/mcp", "command": "ignored",
                 "headers": {"Authorization": "Bearer x"}},
      "a.b c": {"command": "run", "env": {"A.B": "1", "café": "line\nbreak"}},
      "empty": {"args": ["x"]},
      "nocommand": {"command": 3}
    }})");
  }

  fs::path router_;
};

TEST_F(OnboardingEjectTest, WiredClientsGetEveryStoreServerDirectly) {
  writeStore();
  write(home_ / ".cursor/mcp.json", jsonWired());
  write(home_ / ".codex/config.toml", tomlWired());
  write(home_ / ".gemini/config/mcp_config.json", jsonWired());  // the second file is missing
  write(home_ / ".claude.json", R"({"mcpServers": {"mine": {"command": "m"}}})");  // not wired

  OnboardingSafety::eject(env_);

  EXPECT_EQ(read(home_ / ".cursor/mcp.json"), R"({
  "mcpServers" : {
    "a.b c" : {
      "command" : "run",
      "env" : {
        "A.B" : "1",
        "café" : "line\nbreak"
      }
    },
    "old" : {
      "command" : "x"
    },
    "remote" : {
      "headers" : {
        "Authorization" : "Bearer x"
      },
      "url" : "https:\/\/r.example\/mcp"
    }
  },
  "other" : 1
})");
  EXPECT_EQ(
      read(home_ / ".codex/config.toml"),
      "# mine\nmodel = \"o3\"\n\n[profiles.fast]\nmodel = \"m\"\n\n"
      "[mcp_servers.\"a.b c\"]\ncommand = \"run\"\nargs = []\n\n"
      "[mcp_servers.\"a.b c\".env]\n\"A.B\" = \"1\"\n\"caf\u00e9\" = \"line\\nbreak\"\n\n"
      "[mcp_servers.files]\ncommand = \"npx\"\nargs = [\"-y\", \"files\"]\nenabled = false\n\n"
      "[mcp_servers.remote]\nurl = \"https://r.example/mcp\"\n\n"
      "[mcp_servers.remote.http_headers]\nAuthorization = \"Bearer x\"\n");
  const auto servers = TomlDocument::servers(read(home_ / ".codex/config.toml"));
  ASSERT_TRUE(servers);
  ASSERT_EQ(servers->size(), 3u);
  EXPECT_EQ(servers->front().env.at("A.B"), "1");
  EXPECT_EQ(servers->front().env.at("caf\u00e9"), "line\nbreak");

  // Both Antigravity files are written, the missing one without a backup; its link is made.
  // The switched-off server stays out of the JSON clients, which cannot keep it off.
  auto switchedOn = StoreServer::read(home_ / ".agent/router_config.json");
  std::erase_if(switchedOn, [](const StoreServer& server) { return server.disabled; });
  EXPECT_EQ(read(home_ / ".gemini/antigravity/mcp_config.json"),
            StandaloneConfig::json(std::nullopt, {"mcpServers"}, switchedOn));
  EXPECT_TRUE(fs::is_symlink(home_ / ".gemini/antigravity-ide/mcp_config.json"));
  for (const auto& entry : fs::directory_iterator(home_ / ".gemini/antigravity")) {
    EXPECT_EQ(entry.path().filename(), "mcp_config.json") << "no backup of a missing file";
  }
  EXPECT_EQ(read(home_ / ".claude.json"), R"({"mcpServers": {"mine": {"command": "m"}}})");
  EXPECT_FALSE(fs::exists(home_ / ".codeium/windsurf/mcp_config.json")) << "never created";

  // A second eject finds no wired client: nothing is written, no backup made.
  const auto before = tree();
  OnboardingSafety::eject(env_);
  EXPECT_EQ(tree(), before);
}

TEST_F(OnboardingEjectTest, RemoteServersGetWhatEachClientNeedsAndTheClientsOwnServersStay) {
  write(home_ / ".agent/router_config.json", R"({"mcpServers": {
    "remote": {"url": "https://r.example/mcp", "headers": {"Authorization": "${vault:T}"}},
    "mine": {"command": "store-version"}
  }})");
  struct Case {
    const char* id;
    const char* file;
    std::string wired;  // the router and "mine", which the client added while wired
    std::optional<std::string> type;
  };
  const std::string router = router_.string();
  const std::string json = R"({"mcpServers": {"varno": {"command": ")" + router +
                           R"("}, "mine": {"command": "client-version"}}})";
  const auto toml = [&](const std::string& ending) {
    return "model = \"o3\"" + ending + ending + "[mcp_servers.varno]" + ending + "command = \"" +
           router + "\"" + ending + ending + "[mcp_servers.mine]" + ending +
           "command = \"client-version\"" + ending;
  };
  const Case cases[] = {
      {"ClaudeCode", ".claude.json", json, "http"},
      {"Cursor", ".cursor/mcp.json", json, std::nullopt},
      {"Codex", ".codex/config.toml", toml("\n"), std::nullopt},
      {"Codex", ".codex/config.toml", toml("\r\n"), std::nullopt},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(::testing::PrintToString(entry.wired));
    ClientProfile client;
    for (const auto& profile : ClientProfile::all()) {
      if (profile.id == entry.id) client = profile;
    }
    const auto file = home_ / entry.file;
    write(file, entry.wired);

    OnboardingSafety::eject(env_);

    std::map<std::string, ServerImport::ImportedServer> servers;
    for (auto& server : ServerImport::readServers(file, client)) servers[server.name] = server;
    ASSERT_EQ(servers.size(), 2u) << read(file);
    EXPECT_EQ(servers["mine"].command, "client-version");
    EXPECT_EQ(servers["remote"].url, "https://r.example/mcp");
    EXPECT_EQ(servers["remote"].headers,
              (std::map<std::string, std::string>{{"Authorization", "${vault:T}"}}));
    if (client.format.isJson()) {
      const auto remote = nlohmann::json::parse(read(file))["mcpServers"]["remote"];
      EXPECT_EQ(remote.contains("type"), entry.type.has_value());
      if (entry.type) {
        EXPECT_EQ(remote["type"], *entry.type);
      }
    } else {
      const std::string text = read(file);
      const bool crlf = entry.wired.find('\r') != std::string::npos;
      EXPECT_EQ(testing::countOccurrences(text, "\r\n"),
                crlf ? testing::countOccurrences(text, "\n") : 0u);
    }
    fs::remove(file);
  }
}

TEST_F(OnboardingEjectTest, ATokenFromTheEnvironmentGoesBackInEachClientsOwnForm) {
  write(home_ / ".agent/router_config.json", R"({"mcpServers": {
    "tok": {"url": "https://t.example/mcp",
            "headers": {"Authorization": "Bearer ${env:TOK}", "X-Team": "${env:TEAM}",
                        "X-Plain": "p"}}}})");
  const std::string router = router_.string();
  for (const std::string ending : {"\n", "\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(ending));
    const auto file = home_ / ".codex/config.toml";
    write(file, "model = \"o3\"" + ending + ending + "[mcp_servers.varno]" + ending +
                    "command = \"" + router + "\"" + ending);
    OnboardingSafety::eject(env_);
    EXPECT_EQ(read(file), "model = \"o3\"" + ending + ending + "[mcp_servers.tok]" + ending +
                              "url = \"https://t.example/mcp\"" + ending +
                              "bearer_token_env_var = \"TOK\"" + ending + ending +
                              "[mcp_servers.tok.http_headers]" + ending + "X-Plain = \"p\"" +
                              ending + ending + "[mcp_servers.tok.env_http_headers]" + ending +
                              "X-Team = \"TEAM\"" + ending);
    fs::remove(file);
  }

  write(home_ / ".claude.json", R"({"mcpServers": {"varno": {"command": ")" + router + R"("}}})");
  OnboardingSafety::eject(env_);
  EXPECT_EQ(nlohmann::json::parse(read(home_ / ".claude.json"))["mcpServers"]["tok"]["headers"],
            nlohmann::json::parse(R"({"Authorization": "Bearer ${TOK}", "X-Team": "${TEAM}",
                                      "X-Plain": "p"})"));
}

// After an import that moved secrets into the vault, the clients get the values back: they
// start their servers themselves, and a reference would reach the server as text.
TEST_F(OnboardingEjectTest, VaultSecretsGoBackAsValuesOrAsTheyWereBeforeTheImport) {
  // Before the import: the clients' own files, as the snapshot keeps them.
  write(home_ / ".cursor/mcp.json", R"({"mcpServers": {
    "gone": {"command": "g", "env": {"KEY": "plain-gone", "PLAIN": "p"}}}})");
  OnboardingSafety::capture(env_);
  write(home_ / ".agent/router_config.json", R"({"mcpServers": {
    "files": {"command": "npx", "env": {"TOKEN": "${vault:FILES_TOKEN}"}},
    "web": {"url": "https://w.example/mcp", "headers": {"Authorization": "Bearer ${vault:WEB}"}},
    "gone": {"command": "g", "env": {"KEY": "${vault:GONE}", "PLAIN": "p"}},
    "lost": {"command": "l", "env": {"K": "${vault:LOST}"}}}})");
  const std::map<std::string, std::string> vault{{"FILES_TOKEN", "ft-1"}, {"WEB", "w-2"}};
  const OnboardingSafety::SecretReader reader = [&vault](const std::string& name) {
    const auto found = vault.find(name);
    return found == vault.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
  const std::string router = router_.string();
  struct Client {
    const char* id;
    const char* file;
    std::string wired;
  };
  const Client clients[] = {
      {"Cursor", ".cursor/mcp.json",
       R"({"mcpServers": {"varno": {"command": ")" + router + R"("}}})"},
      {"Codex", ".codex/config.toml", "[mcp_servers.varno]\ncommand = \"" + router + "\"\n"},
  };
  for (const auto& client : clients) {
    SCOPED_TRACE(client.id);
    ClientProfile profile;
    for (const auto& candidate : ClientProfile::all()) {
      if (candidate.id == client.id) profile = candidate;
    }
    const auto file = home_ / client.file;
    write(file, client.wired);

    const auto report = OnboardingSafety::eject(env_, reader);
    EXPECT_EQ(report.asBeforeImport, std::vector<std::string>{"gone (KEY)"});
    EXPECT_EQ(report.stillReferences, std::vector<std::string>{"lost (K)"});

    std::map<std::string, ServerImport::ImportedServer> servers;
    for (auto& server : ServerImport::readServers(file, profile)) servers[server.name] = server;
    ASSERT_EQ(servers.size(), 4u) << read(file);
    EXPECT_EQ(servers["files"].env, (std::map<std::string, std::string>{{"TOKEN", "ft-1"}}));
    EXPECT_EQ(servers["web"].headers,
              (std::map<std::string, std::string>{{"Authorization", "Bearer w-2"}}));
    EXPECT_EQ(servers["gone"].env,
              (std::map<std::string, std::string>{{"KEY", "plain-gone"}, {"PLAIN", "p"}}));
    EXPECT_EQ(servers["lost"].env, (std::map<std::string, std::string>{{"K", "${vault:LOST}"}}));
  }
}

TEST_F(OnboardingEjectTest, AnEmptyOrUnreadableStoreChangesNothing) {
  write(home_ / ".cursor/mcp.json", jsonWired());
  for (const auto* store : {"", "not json", R"({"mcpServers": {"varno": {"command": "r"}}})"}) {
    if (*store) write(home_ / ".agent/router_config.json", store);
    const auto before = tree();
    OnboardingSafety::eject(env_);
    EXPECT_EQ(tree(), before) << store;
  }
}

}  // namespace
}  // namespace varno
