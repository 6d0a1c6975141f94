/*
 * Runs OnboardingSafety::eject on client config files written into a test home and checks what is
 * left on disk. A wired client is one whose varno entry starts the router; eject takes that entry
 * out and puts the servers of the store, .agent/router_config.json, in its place. Results are
 * checked as exact text where layout matters, otherwise by reading the file back through
 * ServerImport, TomlDocument or a JSON parse. Tests about earlier values call capture between
 * writing the original client files and overwriting them with the wired form, because the snapshot
 * is the only place those values remain. The tests share just the home, the environment and the
 * router path of the fixture.
 */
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

// Puts an executable router into the home and builds client texts whose varno entry points at it.
// Each text also carries content that belongs to the user, so a test can tell a removed entry from
// a damaged file.
class OnboardingEjectTest : public OnboardingSafetyTest {
 protected:
  void SetUp() override {
    OnboardingSafetyTest::SetUp();
    router_ = home_ / ".agent/bin/quorl-mcp-router";
    write(router_, "#!/bin/sh\n");
    // With replace the mode becomes exactly 0700, whatever mode the file was created with.
    fs::permissions(router_, fs::perms::owner_all, fs::perm_options::replace);
  }

  // Besides varno it has a second server and an unrelated top-level key; both must survive the
  // eject.
  std::string jsonWired() const {
    return "{\"other\": 1, \"mcpServers\": {\"varno\": {\"command\": \"" + router_.string() +
           "\"}, \"old\": {\"command\": \"x\"}}}";
  }
  // The varno server spans two tables, the second being its env. Both have to go, while the
  // comment and model above them and the profile table below them stay.
  std::string tomlWired() const {
    return "# mine\nmodel = \"o3\"\n\n[mcp_servers.varno]\ncommand = \"" + router_.string() +
           "\"\n\n[mcp_servers.varno.env]\nPATH = \"/bin\"\n\n[profiles.fast]\nmodel = \"m\"\n";
  }

  // Covers the shapes eject has to tell apart. varno is the router itself and is not handed out.
  // "remote" has both a url and a command, and the url wins. "empty" has neither, and "nocommand"
  // has a number where a string belongs, so neither of the two reaches a client. "a.b c" needs
  // quoting in TOML for its name and for its env keys.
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

  // Pasted unescaped into the JSON and TOML texts, so the path must not contain quotes or
  // backslashes.
  fs::path router_;
};

TEST_F(OnboardingEjectTest, WiredClientsGetEveryStoreServerDirectly) {
  writeStore();
  write(home_ / ".cursor/mcp.json", jsonWired());
  write(home_ / ".codex/config.toml", tomlWired());
  write(home_ / ".gemini/config/mcp_config.json", jsonWired());  // the second file is missing
  write(home_ / ".claude.json", R"({"mcpServers": {"mine": {"command": "m"}}})");  // not wired

  OnboardingSafety::eject(env_);

  // The JSON file is written anew rather than patched: "other" came first in the input and now
  // follows "mcpServers", since keys are sorted, and slashes come out escaped. The command of
  // "remote" is gone because a server with a url is written as a remote one.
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
  // TOML is edited in place: the user's comment and tables keep their text and order, and the new
  // servers are appended after them in name order. The name "a.b c" must be quoted, since a bare
  // dot would split it into nested tables. A disabled server can be kept here, as enabled = false,
  // and the line break inside a value is written as an escape.
  EXPECT_EQ(
      read(home_ / ".codex/config.toml"),
      "# mine\nmodel = \"o3\"\n\n[profiles.fast]\nmodel = \"m\"\n\n"
      "[mcp_servers.\"a.b c\"]\ncommand = \"run\"\nargs = []\n\n"
      "[mcp_servers.\"a.b c\".env]\n\"A.B\" = \"1\"\n\"caf\u00e9\" = \"line\\nbreak\"\n\n"
      "[mcp_servers.files]\ncommand = \"npx\"\nargs = [\"-y\", \"files\"]\nenabled = false\n\n"
      "[mcp_servers.remote]\nurl = \"https://r.example/mcp\"\n\n"
      "[mcp_servers.remote.http_headers]\nAuthorization = \"Bearer x\"\n");
  // Reading the text back shows that the quoting means the right thing to a parser, not just that
  // it looks as expected: "A.B" is still one key and the escape is a real line break again.
  const auto servers = TomlDocument::servers(read(home_ / ".codex/config.toml"));
  ASSERT_TRUE(servers);
  // Stops the test here if the count is off, as front() below needs at least one server.
  ASSERT_EQ(servers->size(), 3u);
  EXPECT_EQ(servers->front().env.at("A.B"), "1");
  EXPECT_EQ(servers->front().env.at("caf\u00e9"), "line\nbreak");

  // Both Antigravity files are written, the missing one without a backup; its link is made.
  // The switched-off server stays out of the JSON clients, which cannot keep it off.
  auto switchedOn = StoreServer::read(home_ / ".agent/router_config.json");
  std::erase_if(switchedOn, [](const StoreServer& server) { return server.disabled; });
  // The file did not exist, so the expected text is what StandaloneConfig::json makes with no
  // earlier text to start from.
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

// The store and each client both define "mine" with different commands. Finding two servers
// afterwards shows that they are matched by name, and the command shows that the client's own
// version wins over the store's.
TEST_F(OnboardingEjectTest, RemoteServersGetWhatEachClientNeedsAndTheClientsOwnServersStay) {
  write(home_ / ".agent/router_config.json", R"({"mcpServers": {
    "remote": {"url": "https://r.example/mcp", "headers": {"Authorization": "${vault:T}"}},
    "mine": {"command": "store-version"}
  }})");
  // One client file to eject. The id has to equal a ClientProfile id, and type is the value
  // expected under "type" in the remote entry; nullopt means that the key must be absent.
  struct Case {
    const char* id;
    const char* file;
    std::string wired;  // the router and "mine", which the client added while wired
    std::optional<std::string> type;
  };
  const std::string router = router_.string();
  const std::string json = R"({"mcpServers": {"varno": {"command": ")" + router +
                           R"("}, "mine": {"command": "client-version"}}})";
  // Builds the same layout with either line ending, so the two Codex cases differ in nothing else.
  const auto toml = [&](const std::string& ending) {
    return "model = \"o3\"" + ending + ending + "[mcp_servers.varno]" + ending + "command = \"" +
           router + "\"" + ending + ending + "[mcp_servers.mine]" + ending +
           "command = \"client-version\"" + ending;
  };
  // Claude Code needs "type": "http" beside a url, while Cursor gets the url alone.
  const Case cases[] = {
      {"ClaudeCode", ".claude.json", json, "http"},
      {"Cursor", ".cursor/mcp.json", json, std::nullopt},
      {"Codex", ".codex/config.toml", toml("\n"), std::nullopt},
      {"Codex", ".codex/config.toml", toml("\r\n"), std::nullopt},
  };
  for (const auto& entry : cases) {
    // PrintToString escapes control characters, which makes the \n and \r\n cases distinguishable
    // in a failure message.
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
    // The size is asserted before the lookups because operator[] on the map would quietly add an
    // empty server for a missing name.
    ASSERT_EQ(servers.size(), 2u) << read(file);
    EXPECT_EQ(servers["mine"].command, "client-version");
    EXPECT_EQ(servers["remote"].url, "https://r.example/mcp");
    // eject got no secret reader in this test, so the vault reference is passed on as it stands.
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
      // In a CRLF file each \n must belong to a \r\n, so the two counts are equal; one appended
      // line with a bare \n would give, say, 11 against 12. In an LF file no \r\n may appear at
      // all.
      EXPECT_EQ(testing::countOccurrences(text, "\r\n"),
                crlf ? testing::countOccurrences(text, "\n") : 0u);
    }
    // Leaves the next case as the only client file in the home; the two Codex cases also share
    // this path.
    fs::remove(file);
  }
}

// The store writes an environment variable as ${env:NAME}, a form the clients do not share. Codex
// takes the bare variable name in separate settings, and Claude Code takes ${NAME} inside the
// header value. In both cases the name is written, not the variable's value.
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
    // The three headers end up in three places. "Bearer ${env:TOK}" becomes bearer_token_env_var
    // with just TOK, the plain header stays in http_headers, and a header that is nothing but a
    // variable goes to env_http_headers. The added lines must use the file's own line ending.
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
  // Compares parsed values, so key order and spacing do not matter here.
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
  // Must run while the Cursor file still holds plain-gone: the loop below overwrites that file,
  // and the vault has no value for GONE.
  OnboardingSafety::capture(env_);
  // Each server stands for one outcome: "files" and "web" have their secret in the vault, "gone"
  // has it only in the snapshot, and "lost" has it in neither.
  write(home_ / ".agent/router_config.json", R"({"mcpServers": {
    "files": {"command": "npx", "env": {"TOKEN": "${vault:FILES_TOKEN}"}},
    "web": {"url": "https://w.example/mcp", "headers": {"Authorization": "Bearer ${vault:WEB}"}},
    "gone": {"command": "g", "env": {"KEY": "${vault:GONE}", "PLAIN": "p"}},
    "lost": {"command": "l", "env": {"K": "${vault:LOST}"}}}})");
  const std::map<std::string, std::string> vault{{"FILES_TOKEN", "ft-1"}, {"WEB", "w-2"}};
  // Receives the bare name, WEB for ${vault:WEB}, and answers nullopt for a secret the vault does
  // not hold.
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
  // Only Cursor had "gone" before the import, yet Codex must get its value too: a captured value
  // is matched by server, not by the client it came from.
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
    // Each entry names the server and the key concerned. PLAIN is not listed, because it never was
    // a reference. In the second round the Cursor file is no longer wired, so the report covers
    // Codex alone.
    EXPECT_EQ(report.asBeforeImport, std::vector<std::string>{"gone (KEY)"});
    EXPECT_EQ(report.stillReferences, std::vector<std::string>{"lost (K)"});

    std::map<std::string, ServerImport::ImportedServer> servers;
    for (auto& server : ServerImport::readServers(file, profile)) servers[server.name] = server;
    ASSERT_EQ(servers.size(), 4u) << read(file);
    EXPECT_EQ(servers["files"].env, (std::map<std::string, std::string>{{"TOKEN", "ft-1"}}));
    // Only the reference inside the value is replaced; the text around it stays.
    EXPECT_EQ(servers["web"].headers,
              (std::map<std::string, std::string>{{"Authorization", "Bearer w-2"}}));
    EXPECT_EQ(servers["gone"].env,
              (std::map<std::string, std::string>{{"KEY", "plain-gone"}, {"PLAIN", "p"}}));
    EXPECT_EQ(servers["lost"].env, (std::map<std::string, std::string>{{"K", "${vault:LOST}"}}));
  }
}

// The value a server had before the import goes back only to a server that still runs where
// it ran then: the same url, or the same command and arguments. Under the same name at another
// address it would reach a host or program it was never given to.
TEST_F(OnboardingEjectTest, AnEarlierValueGoesBackOnlyToTheAddressItWasCapturedFrom) {
  // Against the store below, "api" changes its port from 3041 to 3042 and "tool" its argument,
  // while "kept" stays the same. "moved" ran at 4001 here, but the store has it at 4002.
  write(home_ / ".claude.json", R"({"mcpServers": {
    "api": {"type": "http", "url": "http://127.0.0.1:3041/mcp",
            "headers": {"Authorization": "Bearer secret-for-A"}},
    "tool": {"command": "run", "args": ["--v1"], "env": {"KEY": "old-key"}},
    "kept": {"command": "run", "args": ["--same"], "env": {"KEY": "kept-key"}},
    "moved": {"type": "http", "url": "http://127.0.0.1:4001/mcp",
              "headers": {"Authorization": "Bearer secret-for-C"}}}})");
  // Another client ran a server of the same name where the store's runs now.
  write(home_ / ".cursor/mcp.json", R"({"mcpServers": {
    "moved": {"url": "http://127.0.0.1:4002/mcp",
              "headers": {"Authorization": "Bearer secret-for-D"}}}})");
  OnboardingSafety::capture(env_);
  write(home_ / ".agent/router_config.json", R"({"mcpServers": {
    "api": {"url": "http://127.0.0.1:3042/mcp",
            "headers": {"Authorization": "Bearer ${vault:api_new_token}"}},
    "tool": {"command": "run", "args": ["--v2"], "env": {"KEY": "${vault:TOOL_KEY}"}},
    "kept": {"command": "run", "args": ["--same"], "env": {"KEY": "${vault:KEPT_KEY}"}},
    "moved": {"url": "http://127.0.0.1:4002/mcp",
              "headers": {"Authorization": "${vault:MOVED}"}}}})");
  // Only Claude Code is wired. Cursor's file has no varno entry and matters here just for what was
  // captured from it.
  write(home_ / ".claude.json",
        R"({"mcpServers": {"varno": {"command": ")" + router_.string() + R"("}}})");

  // The vault gives nothing back.
  const auto report = OnboardingSafety::eject(
      env_, [](const std::string&) { return std::optional<std::string>(); });

  // For these two an earlier value exists but belongs to another address or command line, so it is
  // withheld and reported.
  EXPECT_EQ(report.capturedElsewhere,
            (std::vector<std::string>{"api (Authorization)", "tool (KEY)"}));
  EXPECT_EQ(report.asBeforeImport,
            (std::vector<std::string>{"kept (KEY)", "moved (Authorization)"}));
  // A withheld value takes its header or variable with it, as the empty maps below show, so no
  // reference is left behind. The report still does not count as complete.
  EXPECT_TRUE(report.stillReferences.empty());
  EXPECT_FALSE(report.isComplete());
  ClientProfile claude;
  for (const auto& candidate : ClientProfile::all()) {
    if (candidate.id == "ClaudeCode") claude = candidate;
  }
  std::map<std::string, ServerImport::ImportedServer> servers;
  for (auto& server : ServerImport::readServers(home_ / ".claude.json", claude)) {
    servers[server.name] = server;
  }
  ASSERT_EQ(servers.size(), 4u) << read(home_ / ".claude.json");
  EXPECT_EQ(servers["api"].url, "http://127.0.0.1:3042/mcp");
  EXPECT_TRUE(servers["api"].headers.empty());
  EXPECT_TRUE(servers["tool"].env.empty());
  EXPECT_EQ(servers["kept"].env, (std::map<std::string, std::string>{{"KEY", "kept-key"}}));
  // The value comes from Cursor's captured entry, whose url equals the store's, and not from
  // Claude Code's own earlier entry at port 4001.
  EXPECT_EQ(servers["moved"].headers,
            (std::map<std::string, std::string>{{"Authorization", "Bearer secret-for-D"}}));
  // Searches the raw text, so a leftover anywhere in the file is caught, not only in the fields
  // compared above.
  for (const auto* old : {"secret-for-A", "old-key", "secret-for-C", "${vault:"}) {
    EXPECT_EQ(read(home_ / ".claude.json").find(old), std::string::npos) << old;
  }
}

// A client file that receives a secret's value is readable by the user alone, whatever it was
// before; one that receives none keeps its mode; one eject creates is private from the start.
TEST_F(OnboardingEjectTest, AFileThatReceivesASecretIsPrivate) {
  write(home_ / ".agent/router_config.json", R"({"mcpServers": {
    "mine": {"command": "m", "env": {"TOKEN": "${vault:T}"}}}})");
  const std::string router = router_.string();
  const auto wired = R"({"mcpServers": {"varno": {"command": ")" + router + R"("}}})";
  const auto claude = home_ / ".claude.json";
  const auto cursor = home_ / ".cursor/mcp.json";  // lists "mine" itself: nothing goes in
  const auto antigravity = home_ / ".gemini/config/mcp_config.json";
  const auto created = home_ / ".gemini/antigravity/mcp_config.json";
  write(claude, wired);
  write(cursor, R"({"mcpServers": {"varno": {"command": ")" + router +
                    R"("}, "mine": {"command": "own"}}})");
  write(antigravity, wired);
  // Mode 0644, the starting point for all three existing files.
  constexpr auto shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                          fs::perms::others_read;
  constexpr auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  for (const auto& file : {claude, cursor, antigravity}) {
    fs::permissions(file, shared, fs::perm_options::replace);
  }

  const auto report = OnboardingSafety::eject(
      env_, [](const std::string&) { return std::optional<std::string>("t-1"); });

  // Masks the status down to the permission bits so that it can be compared with the constants.
  const auto mode = [](const fs::path& file) {
    return fs::status(file).permissions() & fs::perms::all;
  };
  EXPECT_EQ(mode(claude), ownerOnly);
  EXPECT_EQ(mode(antigravity), ownerOnly);
  // This file did not exist; eject makes it because Antigravity is wired through its other file.
  EXPECT_EQ(mode(created), ownerOnly);
  EXPECT_EQ(mode(cursor), shared);
  EXPECT_NE(read(claude).find("t-1"), std::string::npos);
  EXPECT_EQ(read(cursor).find("t-1"), std::string::npos);
  // The reader answered the one reference in the store, so nothing was left out or guessed from a
  // snapshot.
  EXPECT_TRUE(report.isComplete());
}

// Without a usable server to hand out, removing varno would leave the client with less than it
// had, so the file must stay wired. That is also why one write of the Cursor file serves all three
// rounds.
TEST_F(OnboardingEjectTest, AnEmptyOrUnreadableStoreChangesNothing) {
  write(home_ / ".cursor/mcp.json", jsonWired());
  // The empty string stands for no store file at all, as the write is skipped for it. It has to
  // come first, because later rounds leave their store in place. The last store is valid but lists
  // only the router itself.
  for (const auto* store : {"", "not json", R"({"mcpServers": {"varno": {"command": "r"}}})"}) {
    if (*store) write(home_ / ".agent/router_config.json", store);
    const auto before = tree();
    OnboardingSafety::eject(env_);
    EXPECT_EQ(tree(), before) << store;
  }
}

}  // namespace
}  // namespace varno
