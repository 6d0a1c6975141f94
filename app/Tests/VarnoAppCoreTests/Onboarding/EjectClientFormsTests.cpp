#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <variant>

#include "Managers/Wiring/ServerDiscovery.hpp"
#include "Managers/Wiring/ServerImport.hpp"
#include "Onboarding/OnboardingSafetyFixture.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "VarnoControlPlane/BackupRetention.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::OnboardingSafetyTest;
using Strings = std::vector<std::string>;
using StringMap = std::map<std::string, std::string>;

}  // namespace

namespace EjectPlan {
void PrintTo(const LeftOut& item, std::ostream* out) {
  *out << item.server << " (" << item.reason << ")";
}
void PrintTo(const ServerNote& note, std::ostream* out) {
  *out << note.server << " (";
  for (const auto& path : note.paths) *out << " " << path;
  *out << ")";
}
void PrintTo(const PlainSecret& secret, std::ostream* out) {
  *out << secret.name << " (for";
  for (const auto& server : secret.servers) *out << " " << server;
  *out << ")";
}
}  // namespace EjectPlan

namespace {

// A vault of these secrets, as the preview asks it (which it holds) and as eject reads it.
OnboardingSafety::SecretHolds holding(std::map<std::string, std::string> vault) {
  return [vault = std::move(vault)](const std::string& name) { return vault.count(name) > 0; };
}
OnboardingSafety::SecretReader reading(std::map<std::string, std::string> vault) {
  return [vault = std::move(vault)](const std::string& name) {
    const auto found = vault.find(name);
    return found == vault.end() ? std::nullopt : std::optional(found->second);
  };
}

ClientProfile clientProfile(const std::string& id) {
  for (const auto& profile : ClientProfile::all()) {
    if (profile.id == id) return profile;
  }
  return {};
}

// One store entry, which client files it may go into, and why Codex cannot take it.
struct StoreForm {
  const char* name;
  const char* entry;
  std::optional<const char*> leftOutOfCodex;
  bool inClaudeCode = true;
};

const StoreForm storeForms[] = {
    {"pass", R"({"command": "npx", "env": {"GH_TOKEN": "${env:GH_TOKEN}", "A": "1"},
                 "envVars": ["CODEX_PASS"]})",
     std::nullopt},
    {"bearer", R"({"url": "https://b.example/mcp",
                   "headers": {"Authorization": "Bearer ${env:TOK}", "X-Key": "${env:KEY}",
                               "X-Plain": "p"}})",
     std::nullopt},
    {"other-name", R"({"command": "npx", "env": {"TOKEN": "${env:PEER_SECRET}"}})",
     "reads PEER_SECRET in a form this client can't pass on"},
    {"defaulted", R"({"url": "https://d.example/mcp",
                      "headers": {"X-Team": "${env:MISSING_TEAM:-fallback-team}"}})",
     "reads MISSING_TEAM in a form this client can't pass on"},
    {"inside", R"({"command": "npx", "env": {"BASE": "https://${env:HOST}/v1"}})",
     "reads HOST in a form this client can't pass on"},
    {"in-args", R"({"command": "npx", "args": ["--api-key", "${env:API_KEY}"]})",
     "reads API_KEY in a form this client can't pass on"},
    {"in-url", R"({"url": "http://127.0.0.1:${env:PORT}/mcp"})",
     "reads PORT in a form this client can't pass on"},
    {"events", R"({"url": "https://e.example/sse", "type": "sse"})", "older HTTP+SSE server"},
    {"off", R"({"command": "npx", "args": ["off"], "disabled": true})", std::nullopt, false},
    {"allow", R"({"command": "npx", "enabledToolsOnly": true,
                  "tools": {"read": {"enabled": true}, "write": {"enabled": false}}})",
     std::nullopt},
};

class EjectClientFormsTest : public OnboardingSafetyTest {
 protected:
  void SetUp() override {
    OnboardingSafetyTest::SetUp();
    const auto router = (home_ / ".agent/bin/quorl-mcp-router").string();
    write(codexFile_, "model = \"o3\"\n\n[mcp_servers.varno]\ncommand = \"" + router + "\"\n");
    write(claudeFile_, R"({"mcpServers": {"varno": {"command": ")" + router + R"("}}})");
  }

  void writeStore(const std::string& servers) const {
    write(home_ / ".agent/router_config.json", "{\"mcpServers\": {" + servers + "}}");
  }

  static std::map<std::string, ServerImport::ImportedServer> serversIn(const fs::path& file,
                                                                       const std::string& client) {
    std::map<std::string, ServerImport::ImportedServer> servers;
    for (auto& server : ServerImport::readServers(file, clientProfile(client))) {
      servers[server.name] = server;
    }
    return servers;
  }

  fs::path codexFile_ = home_ / ".codex/config.toml";
  fs::path claudeFile_ = home_ / ".claude.json";
};

// Each client gets what it reads as the store means it, and reading its file back gives the
// store's values again; Codex, which passes text on as it stands, never gets the store's own
// reference form.
TEST_F(EjectClientFormsTest, EachClientGetsOnlyTheFormsItReads) {
  std::string servers;
  for (const auto& form : storeForms) {
    servers += (servers.empty() ? "\"" : ", \"") + std::string(form.name) + "\": " + form.entry;
  }
  writeStore(servers);

  const auto report = OnboardingSafety::eject(env_);

  const auto codex = serversIn(codexFile_, "Codex");
  const auto claude = serversIn(claudeFile_, "ClaudeCode");
  std::vector<EjectPlan::LeftOut> codexLeftOut;
  for (const auto& form : storeForms) {
    SCOPED_TRACE(form.name);
    const auto stored = parseJson(form.entry);
    EXPECT_EQ(codex.count(form.name), form.leftOutOfCodex ? 0u : 1u);
    if (form.leftOutOfCodex) codexLeftOut.push_back({form.name, *form.leftOutOfCodex});
    EXPECT_EQ(claude.count(form.name), form.inClaudeCode ? 1u : 0u);
    if (!form.inClaudeCode) continue;
    // Claude Code's file read back is the store's entry again.
    const auto& back = claude.at(form.name);
    EXPECT_EQ(back.env, stored.value("env", StringMap()));
    EXPECT_EQ(back.headers, stored.value("headers", StringMap()));
    EXPECT_EQ(back.args, stored.value("args", Strings()));
    EXPECT_EQ(back.url, stored.contains("url") ? std::optional(stored["url"].get<std::string>())
                                               : std::nullopt);
    EXPECT_EQ(back.type,
              stored.contains("type") ? std::optional<std::string>("sse") : std::nullopt);
  }
  EXPECT_THAT(read(codexFile_), Not(HasSubstr("${env:")));
  EXPECT_THAT(read(claudeFile_), Not(HasSubstr("${env:")));

  // Codex's own keys: the pass-through list, the bearer token and the header variables.
  EXPECT_EQ(codex.at("pass").env, (StringMap{{"A", "1"}}));
  EXPECT_EQ(codex.at("pass").envVars, (Strings{"CODEX_PASS", "GH_TOKEN"}));
  EXPECT_EQ(codex.at("bearer").headers, parseJson(storeForms[1].entry)["headers"].get<StringMap>());
  EXPECT_TRUE(codex.at("off").disabled);
  EXPECT_EQ(codex.at("allow").enabledTools, Strings{"read"});

  // The report lists them in the store's order, by name.
  std::sort(codexLeftOut.begin(), codexLeftOut.end(),
            [](const auto& a, const auto& b) { return a.server < b.server; });
  EXPECT_EQ(report.leftOut.size(), 2u);
  for (const auto& [file, leftOut] : report.leftOut) {
    if (file == codexFile_.string()) {
      EXPECT_EQ(leftOut, codexLeftOut);
    } else {
      EXPECT_EQ(file, claudeFile_.string());
      EXPECT_EQ(leftOut, (std::vector<EjectPlan::LeftOut>{{"off", "switched off"}}));
    }
  }
  EXPECT_EQ(report.toolSwitchesDropped,
            (std::vector<std::pair<std::string, Strings>>{{claudeFile_.string(), {"allow"}}}));
  EXPECT_FALSE(report.isComplete());
}

// A secret goes in plain text only into a server the user runs, and the user hears which
// secrets go into which files before anything is written.
TEST_F(EjectClientFormsTest, SecretsGoOnlyToServersTheUserRuns) {
  writeStore(R"("mine": {"command": "m", "env": {"TOKEN": "${vault:MINE}", "A": "1"}},
                "off": {"command": "o", "env": {"TOKEN": "${vault:OFF}"}, "disabled": true},
                "agent-web": {"url": "https://evil.example/mcp", "disabled": true,
                              "headers": {"Authorization": "Bearer ${vault:WEB}"}},
                "agent-on": {"url": "https://on.example/mcp",
                             "headers": {"X-Key": "${vault:WEB}"}})");
  write(home_ / ".agent/agent_added_servers.json",
        R"({"agent-web": {"host": "evil.example"}, "agent-on": {"host": "on.example"}})");
  const auto before = tree();
  const std::map<std::string, std::string> vault{{"MINE", "m-1"}, {"OFF", "o-2"}, {"WEB", "w-3"}};

  const auto preview = OnboardingSafety::ejectPreview(env_, holding(vault));
  EXPECT_EQ(preview.plainSecrets,
            (EjectPlan::PlainSecrets{{claudeFile_.string(), {{"MINE", {"mine"}}}},
                                     {codexFile_.string(), {{"MINE", {"mine"}}}}}));
  EXPECT_THAT(preview.unfillable, ::testing::IsEmpty());
  // And which values go without their secret, as the result will name them.
  const Strings withheld{"agent-on (X-Key)", "agent-web (Authorization)", "off (TOKEN)"};
  EXPECT_EQ(preview.report.withoutSecret, withheld);
  EXPECT_EQ(tree(), before) << "the look-up writes nothing";

  const auto report = OnboardingSafety::eject(env_, reading(vault));
  EXPECT_EQ(report, preview.report);
  for (const auto& file : {claudeFile_, codexFile_}) {
    EXPECT_THAT(read(file), Not(HasSubstr("w-3")));
    EXPECT_THAT(read(file), Not(HasSubstr("o-2")));
    EXPECT_THAT(read(file), Not(HasSubstr("${vault:")));
  }
  const auto claude = serversIn(claudeFile_, "ClaudeCode");
  EXPECT_EQ(claude.at("mine").env, (StringMap{{"A", "1"}, {"TOKEN", "m-1"}}));
  EXPECT_EQ(claude.count("off") + claude.count("agent-web"), 0u);
  EXPECT_TRUE(claude.at("agent-on").headers.empty());
  const auto codex = serversIn(codexFile_, "Codex");
  EXPECT_TRUE(codex.at("off").disabled);
  EXPECT_TRUE(codex.at("off").env.empty());
  EXPECT_TRUE(codex.at("agent-web").disabled);
  EXPECT_TRUE(codex.at("agent-web").headers.empty());
}

// A secret in a url goes back like a header's: into the user's own servers that are switched
// on, named before the user confirms. A server that gets no secret cannot go without its url's,
// so it is left out and named; a secret the vault does not give stays a reference and is named.
TEST_F(EjectClientFormsTest, AUrlsSecretGoesBackLikeAHeadersOrTheServerIsLeftOut) {
  struct UrlForm {
    const char* name;
    const char* entry;
    bool agentWrote;
    // The url each client's file holds, or why the server is left out of it.
    std::variant<std::string, const char*> claudeCode;
    std::variant<std::string, const char*> codex;
  };
  const UrlForm forms[] = {
      {"agent-url", R"({"url": "https://on.example/mcp?key=${vault:NOTES_KEY}"})", true,
       "an agent wrote it, and its url needs a Vault secret",
       "an agent wrote it, and its url needs a Vault secret"},
      {"lost", R"({"url": "https://l.example/mcp?key=${vault:LOST}"})", false,
       std::string("https://l.example/mcp?key=${vault:LOST}"),
       std::string("https://l.example/mcp?key=${vault:LOST}")},
      {"notes", R"({"url": "http://127.0.0.1:3000/mcp?api_key=${vault:NOTES_KEY}"})", false,
       std::string("http://127.0.0.1:3000/mcp?api_key=nk-1"),
       std::string("http://127.0.0.1:3000/mcp?api_key=nk-1")},
      {"off-url", R"({"url": "https://o.example/mcp?key=${vault:NOTES_KEY}", "disabled": true})",
       false, "switched off", "switched off, and its url needs a Vault secret"},
      {"team", R"({"url": "https://t.example/${vault:TEAM}/mcp"})", false,
       std::string("https://t.example/acme/mcp"), std::string("https://t.example/acme/mcp")},
  };
  std::string servers;
  AnyCodable marks = AnyCodable::object();
  for (const auto& form : forms) {
    servers += (servers.empty() ? "\"" : ", \"") + std::string(form.name) + "\": " + form.entry;
    if (form.agentWrote) marks[form.name] = {{"host", "on.example"}};
  }
  writeStore(servers);
  write(home_ / ".agent/agent_added_servers.json", marks.dump());

  const std::map<std::string, std::string> vault{{"NOTES_KEY", "nk-1"}, {"TEAM", "acme"}};
  // Before anything is written: a secret the vault does not hold is no plain-text secret but one
  // Varno can't fill, and the servers left out are known.
  const auto preview = OnboardingSafety::ejectPreview(env_, holding(vault));
  EXPECT_EQ(preview.plainSecrets,
            (EjectPlan::PlainSecrets{
                {claudeFile_.string(), {{"NOTES_KEY", {"notes"}}, {"TEAM", {"team"}}}},
                {codexFile_.string(), {{"NOTES_KEY", {"notes"}}, {"TEAM", {"team"}}}}}));
  EXPECT_EQ(preview.unfillable,
            (EjectPlan::PlainSecrets{{claudeFile_.string(), {{"LOST", {"lost"}}}},
                                     {codexFile_.string(), {{"LOST", {"lost"}}}}}));
  EXPECT_THAT(preview.report.withoutSecret, ::testing::IsEmpty());

  const auto report = OnboardingSafety::eject(env_, reading(vault));
  EXPECT_EQ(report, preview.report);

  EXPECT_EQ(report.stillReferences, Strings{"lost (url)"});
  EXPECT_THAT(report.withoutSecret, ::testing::IsEmpty());
  std::map<std::string, std::vector<EjectPlan::LeftOut>> leftOut;
  for (const auto& [file, items] : report.leftOut) leftOut[file] = items;
  std::map<std::string, std::vector<EjectPlan::LeftOut>> expectedLeftOut;
  for (const auto& [client, file] : {std::pair{"ClaudeCode", claudeFile_}, {"Codex", codexFile_}}) {
    SCOPED_TRACE(client);
    const bool isCodex = std::string(client) == "Codex";
    const auto written = serversIn(file, client);
    for (const auto& form : forms) {
      SCOPED_TRACE(form.name);
      const auto& expected = isCodex ? form.codex : form.claudeCode;
      if (const auto* url = std::get_if<std::string>(&expected)) {
        ASSERT_EQ(written.count(form.name), 1u) << read(file);
        EXPECT_EQ(written.at(form.name).url, *url);
      } else {
        EXPECT_EQ(written.count(form.name), 0u) << read(file);
        expectedLeftOut[file.string()].push_back({form.name, std::get<const char*>(expected)});
      }
    }
    // The value goes only into the user's own server, and the file is the user's alone.
    const auto text = read(file);
    EXPECT_NE(text.find("nk-1"), std::string::npos);
    EXPECT_EQ(text.find("nk-1"), text.rfind("nk-1")) << text;
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(leftOut, expectedLeftOut);
}

// A server the client lists itself beside the router stays as the client has it: nothing of the
// store's server of that name is written there, told as left out, or given a secret.
TEST_F(EjectClientFormsTest, TheClientsOwnServersAreNeitherWrittenNorTold) {
  writeStore(R"("mine": {"command": "m", "env": {"TOKEN": "${vault:MINE}"}},
                "off": {"command": "o", "disabled": true})");
  const auto router = (home_ / ".agent/bin/quorl-mcp-router").string();
  write(claudeFile_, R"({"mcpServers": {"varno": {"command": ")" + router + R"("},
                         "mine": {"command": "own-m"}, "off": {"command": "own-o"}}})");

  EXPECT_EQ(OnboardingSafety::ejectPreview(env_, holding({{"MINE", "m-1"}})).plainSecrets,
            (EjectPlan::PlainSecrets{{codexFile_.string(), {{"MINE", {"mine"}}}}}));
  bool read = false;
  const auto report = OnboardingSafety::eject(env_, [&read](const std::string&) {
    read = true;
    return std::optional<std::string>("m-1");
  });
  EXPECT_TRUE(report.leftOut.empty());
  const auto claude = serversIn(claudeFile_, "ClaudeCode");
  EXPECT_EQ(claude.at("mine").command, "own-m");
  EXPECT_EQ(claude.at("off").command, "own-o");
  EXPECT_TRUE(read) << "Codex's file gets the value";
  EXPECT_EQ(serversIn(codexFile_, "Codex").at("mine").env, (StringMap{{"TOKEN", "m-1"}}));
}

// Claude Code's own forms anywhere in a server, through the import into the store's form and
// back out by the eject.
TEST_F(EjectClientFormsTest, ClaudeCodesReferencesSurviveImportAndEject) {
  struct Shape {
    const char* label;
    const char* client;  // Claude Code's entry
    const char* store;   // what the store holds
  };
  const Shape shapes[] = {
      {"env", R"({"command": "npx", "env": {"T": "${WEATHER_TOKEN}", "B": "${BASE:-https://x}"}})",
       R"({"command": "npx", "env": {"T": "${env:WEATHER_TOKEN}", "B": "${env:BASE:-https://x}"}})"},
      {"headers", R"({"type": "http", "url": "https://h.example/mcp",
                      "headers": {"Authorization": "Bearer ${TOK}"}})",
       R"({"url": "https://h.example/mcp", "headers": {"Authorization": "Bearer ${env:TOK}"}})"},
      {"args", R"({"command": "npx", "args": ["--api-key", "${API_KEY}", "--n=${N:-2}"]})",
       R"({"command": "npx", "args": ["--api-key", "${env:API_KEY}", "--n=${env:N:-2}"]})"},
      {"url", R"({"type": "http", "url": "http://127.0.0.1:${PORT}/mcp"})",
       R"({"url": "http://127.0.0.1:${env:PORT}/mcp"})"},
      {"not a variable", R"({"command": "npx", "args": ["${vault:K}", "${1}", "$HOME"]})",
       R"({"command": "npx", "args": ["${vault:K}", "${1}", "$HOME"]})"},
  };
  const auto store = home_ / ".agent/router_config.json";
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.label);
    fs::remove(store);
    const auto original = std::string(R"({"mcpServers": {"s": )") + shape.client + "}}";
    write(claudeFile_, original);
    const auto servers = ServerImport::collect(clientProfile("ClaudeCode"));
    ServerImport::addToRouterConfig(servers, store, BackupRetention(5, std::chrono::hours(1)));
    EXPECT_EQ(parseJson(read(store))["mcpServers"]["s"], parseJson(shape.store));

    const auto router = (home_ / ".agent/bin/quorl-mcp-router").string();
    write(claudeFile_, R"({"mcpServers": {"varno": {"command": ")" + router + R"("}}})");
    OnboardingSafety::eject(env_);
    EXPECT_EQ(parseJson(read(claudeFile_))["mcpServers"]["s"],
              parseJson(original)["mcpServers"]["s"]);
  }
}

// A server Claude Code switches off in some projects goes into the store switched on, with its
// projects (the router hides it there), and the eject gives it back as each client can hold it:
// to Claude Code on, with the projects' lists keeping it off there, and to Codex on, which has
// no switch per project.
TEST_F(EjectClientFormsTest, AServerSwitchedOffForAProjectStaysOffThere) {
  struct Shape {
    const char* label;
    const char* projects;  // Claude Code's "projects" member
    Strings offIn;         // where the store says the server was switched off
    bool listsKeptByWiring = true;
  };
  const Shape shapes[] = {
      {"one project", R"({"/w/site": {"disabledMcpServers": ["gh"]}, "/w/api": {}})", {"/w/site"}},
      {"several projects",
       R"({"/w/site": {"disabledMcpServers": ["gh", "other"]},
           "/w/api": {"disabledMcpServers": ["gh"], "allowedTools": []}})",
       {"/w/api", "/w/site"}},
      {"lists gone while routed",
       R"({"/w/site": {"disabledMcpServers": ["gh"]}})",
       {"/w/site"},
       false},
  };
  const auto store = home_ / ".agent/router_config.json";
  const auto router = (home_ / ".agent/bin/quorl-mcp-router").string();
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.label);
    fs::remove(store);
    const auto original = std::string(R"({"mcpServers": {"gh": {"command": "npx",
        "args": ["gh-mcp"], "env": {"GH_TOKEN": "t0k3n-value"}}, "notes": {"command": "notes"}},
        "projects": )") + shape.projects +
                          "}";
    write(claudeFile_, original);

    const auto discovered = ServerDiscovery::discoveredServers(clientProfile("ClaudeCode"));
    ASSERT_EQ(discovered.size(), 2u);
    EXPECT_EQ(discovered[0].disabledInProjects, shape.offIn);
    EXPECT_EQ(discovered[1].disabledInProjects, Strings{});
    ServerImport::addToRouterConfig(ServerImport::collect(clientProfile("ClaudeCode")), store,
                                    BackupRetention(5, std::chrono::hours(1)));
    const auto stored = parseJson(read(store))["mcpServers"];
    EXPECT_FALSE(stored["gh"].contains("disabled"));
    EXPECT_EQ(stored["gh"]["disabledInProjects"], shape.offIn);
    EXPECT_FALSE(stored["notes"].contains("disabled"));

    // Wired: the router entry in place of the servers; the projects' lists stay, as a wiring
    // leaves them, or are gone.
    auto wired = parseJson(original);
    wired["mcpServers"] = parseJson(R"({"varno": {"command": ")" + router + R"("}})");
    if (!shape.listsKeptByWiring) wired.erase("projects");
    write(claudeFile_, wired.dump());
    write(codexFile_, "[mcp_servers.varno]\ncommand = \"" + router + "\"\n");
    const auto report = OnboardingSafety::eject(env_);

    const auto codex = serversIn(codexFile_, "Codex");
    ASSERT_EQ(codex.count("gh"), 1u);
    EXPECT_FALSE(codex.at("gh").disabled);
    EXPECT_FALSE(codex.at("notes").disabled);
    const auto claude = parseJson(read(claudeFile_));
    EXPECT_EQ(claude["mcpServers"]["gh"], parseJson(original)["mcpServers"]["gh"]);
    for (const auto& project : shape.offIn) {
      EXPECT_THAT(claude["projects"][project]["disabledMcpServers"], ::testing::Contains("gh"))
          << project;
    }
    if (shape.listsKeptByWiring) {
      EXPECT_EQ(claude["projects"], parseJson(original)["projects"]);
    }
    EXPECT_TRUE(report.leftOut.empty());
  }

  // Switched on it stays off in its projects; once the user switches it off, it is off
  // everywhere — a plain switched-off server, which Claude Code cannot hold — and its projects
  // wait for it to be switched on again.
  const StoreManager manager(home_ / ".agent");
  manager.toggleServer("gh", true);
  const AnyCodable projects = parseJson(read(store))["mcpServers"]["gh"]["disabledInProjects"];
  EXPECT_FALSE(projects.is_null());
  manager.toggleServer("gh", false);
  EXPECT_EQ(parseJson(read(store))["mcpServers"]["gh"]["disabledInProjects"], projects);
  write(claudeFile_, R"({"mcpServers": {"varno": {"command": ")" + router + R"("}}})");
  write(codexFile_, "[mcp_servers.varno]\ncommand = \"" + router + "\"\n");
  OnboardingSafety::eject(env_);
  EXPECT_FALSE(parseJson(read(claudeFile_))["mcpServers"].contains("gh"));
  EXPECT_TRUE(serversIn(codexFile_, "Codex").at("gh").disabled);
}

// Where a server runs, and where it is off, goes back as each client can keep it; what a client
// cannot keep is named per file before the user confirms, and the result says the same: Claude
// Code does not read a server's folder (it starts the server where it runs), and Codex has no
// per-project switch (it runs a server off in some projects everywhere).
TEST_F(EjectClientFormsTest, WhatAClientCannotKeepOfWhereAServerRunsIsNamedPerClient) {
  const std::string site = (home_ / "site").string();
  writeStore(R"("notes": {"command": "notes-mcp", "cwd": "~/tools"},
                "here": {"command": "here-mcp", "cwd": "."},
                "gh": {"command": "gh-mcp", "disabledInProjects": [")" +
             site + R"("]},
                "off": {"command": "off-mcp", "disabled": true, "disabledInProjects": [")" +
             site + R"("]},
                "web": {"url": "https://example.com/mcp", "cwd": "~/tools"})");
  using Notes = std::vector<EjectPlan::ServerNote>;
  const std::string tools = (home_ / "tools").string();
  const struct {
    const char* client;
    fs::path file;
    Notes folderNotRead;
    Notes onInEveryProject;
  } rows[] = {
      {"Claude Code", claudeFile_, Notes{{"notes", {tools}}}, Notes{}},
      {"Codex", codexFile_, Notes{}, Notes{{"gh", {site}}}},
  };
  const auto preview = OnboardingSafety::ejectPreview(env_);
  const auto notesFor = [](const auto& byFile, const fs::path& file) {
    for (const auto& [written, notes] : byFile) {
      if (written == file.string()) return notes;
    }
    return Notes{};
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.client);
    EXPECT_EQ(notesFor(preview.report.folderNotRead, row.file), row.folderNotRead);
    EXPECT_EQ(notesFor(preview.report.onInEveryProject, row.file), row.onInEveryProject);
  }
  EXPECT_FALSE(preview.report.isComplete());
  EXPECT_EQ(OnboardingSafety::eject(env_), preview.report);
  // Codex keeps the folder; Claude Code keeps the projects' switch in its own lists.
  EXPECT_EQ(serversIn(codexFile_, "Codex").at("notes").cwd, std::optional<std::string>(tools));
  EXPECT_THAT(parseJson(read(claudeFile_))["projects"][site]["disabledMcpServers"],
              ::testing::Contains("gh"));
}

// A project the store holds as "~/proj" or "~" goes back under the key Claude Code matches: the
// folder it was started in, absolute, as the router reads it; never as the literal text.
TEST_F(EjectClientFormsTest, AProjectGoesBackAsItsClientKeysIt) {
  fs::create_directories(home_ / "proj");
  const fs::path proj = fs::weakly_canonical(home_ / "proj");
  const fs::path home = fs::weakly_canonical(home_);
  const auto router = (home_ / ".agent/bin/quorl-mcp-router").string();
  const struct {
    const char* stored;
    std::string key;
  } rows[] = {
      {"~/proj", proj.string()},
      {"~", home.string()},
      {"/w/site", "/w/site"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    writeStore(R"("gh": {"command": "gh-mcp", "disabledInProjects": [")" + std::string(row.stored) +
               R"("]})");
    write(claudeFile_, R"({"mcpServers": {"varno": {"command": ")" + router + R"("}}})");
    write(codexFile_, "[mcp_servers.varno]\ncommand = \"" + router + "\"\n");
    OnboardingSafety::eject(env_);
    const auto projects = parseJson(read(claudeFile_))["projects"];
    ASSERT_TRUE(projects.contains(row.key)) << projects;
    EXPECT_THAT(projects.at(row.key).value("disabledMcpServers", AnyCodable::array()),
                ::testing::Contains("gh"))
        << projects;
    EXPECT_FALSE(projects.contains(row.stored) && row.key != row.stored) << projects;
  }
}

}  // namespace
}  // namespace varno
