#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "Managers/Vault/StoreAgentMarks.hpp"
#include "Managers/Wiring/ClientProfile.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "VarnoControlPlane/Sha256.hpp"
#include "VarnoTestSupport/JsonFields.hpp"
#include "VarnoTestSupport/McpTestProcess.hpp"
#include "VarnoTestSupport/TestProgram.hpp"
#include "Vault/VaultBrokerFixture.hpp"
#include "VaultBroker/ExeHashCallerVerifier.hpp"
#include "VaultBroker/RouterHashRecord.hpp"
#include "ViewModels/Vault/ApprovalViewModel.hpp"
#include "ViewModels/Vault/SecretInspectorModel.hpp"
#include "ViewModels/Vault/VaultListModel.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace varno {
namespace {

using testing::element;
using testing::field;

// The built router, installed at <home>/.agent/bin with its hash recorded, asks a controller
// that runs in this process over the real socket.
class VaultBrokerRouterTest : public testing::VaultBrokerFixture {
 protected:
  void SetUp() override {
    const fs::path installed = home_ / ".agent/bin/quorl-mcp-router";
    fs::create_directories(installed.parent_path());
    fs::copy_file(fs::path(VARNO_BIN_DIR) / "quorl-mcp-router", installed);
    const RouterHashRecord record(root_ / "router-hashes.json");
    record.record(*sha256HexOfFile(installed));
    routerVerifier_ = std::make_shared<ExeHashCallerVerifier>(installed, record.file());
    controller_ = makeController(routerVerifier_);
    controller_->start();
    router_ = startRouter();
  }

  // The installed router, started as a client starts it and initialized.
  std::unique_ptr<testing::McpTestProcess> startRouter() {
    auto router = std::make_unique<testing::McpTestProcess>(
        home_ / ".agent/bin/quorl-mcp-router",
        testing::withoutCodeChoosingVariables({{"HOME", home_.string()},
                                               {"AGENT_HOME", agentHome_.string()},
                                               {"AGENT_NAMESPACE", std::nullopt}}));
    router->request("initialize", AnyCodable{{"protocolVersion", "2025-06-18"},
                                             {"capabilities", AnyCodable::object()},
                                             {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
    return router;
  }

  // Calls vault_inject and lets the user decide the panel it brings up.
  std::string injectAndDecide(const AnyCodable& arguments, const ApprovalDecision& decision) {
    const std::int64_t id = router_->sendCall("vault_inject", arguments);
    EXPECT_TRUE(panelShown(presenter_.presented.size() + 1));
    controller_->resolve(decision);
    const AnyCodable response = router_->waitForResponse(id);
    return field(element(field(field(response, "result"), "content"), 0), "text")
        .get<std::string>();
  }

  // Calls vault_inject on `router` when no panel is to come up: the main thread decides (and
  // audits) the request from what it holds.
  std::string injectUnasked(testing::McpTestProcess& router, const AnyCodable& arguments) {
    const std::size_t audited = auditLog_->events().size();
    const std::int64_t id = router.sendCall("vault_inject", arguments);
    EXPECT_TRUE(pumpUntil([&] { return auditLog_->events().size() > audited; }));
    return router.waitForResponse(id)["result"]["content"][0]["text"].get<std::string>();
  }

  std::shared_ptr<const CallerVerifier> routerVerifier_;
  std::unique_ptr<VaultBrokerController> controller_;
  std::unique_ptr<testing::McpTestProcess> router_;
};

TEST_F(VaultBrokerRouterTest, TheInstalledRouterGetsASecretOnlyWhenAllowed) {
  const fs::path out = root_ / "token.txt";
  const AnyCodable arguments{{"command", "printf %s \"$TOKEN\" > '" + out.string() + "'"},
                             {"env_vars", {{"TOKEN", "${vault:A}"}}}};
  EXPECT_THAT(injectAndDecide(arguments, ApprovalDecision::allow(GrantMode::once())),
              HasSubstr("Exit code: 0"));
  EXPECT_EQ(readFile(out), "alpha");
  ASSERT_FALSE(presenter_.presented.empty());
  EXPECT_TRUE(presenter_.presented.back().callerTrusted);
  EXPECT_EQ(presenter_.presented.back().command, arguments["command"].get<std::string>());
  EXPECT_TRUE(auditLog_->events().front().trusted);

  const std::string denied =
      injectAndDecide({{"command", "echo ${vault:B}"}}, ApprovalDecision::deny());
  EXPECT_THAT(denied, HasSubstr("could not be resolved"));
  EXPECT_EQ(auditLog_->events().front().decision, VaultAccessDecision::denied);
  EXPECT_EQ(auditLog_->events().front().secret, "B");
}

// A remembered approval of a command holds only for what the panel showed and what the command
// will really run: the same `./report.sh` sent with another folder, or `report.sh` given a PATH
// in env_vars that finds the agent's own script, asks again, through the router's own tool.
TEST_F(VaultBrokerRouterTest, ARememberedCommandGrantHoldsOnlyForItsFolderEnvVarsAndProgram) {
  const auto script = [](const fs::path& folder, const std::string& who) {
    fs::create_directories(folder);
    const fs::path file = folder / "report.sh";
    writeFileAtomically(file, "#!/bin/sh\necho " + who + " got $(printf %s \"$1\" | wc -c)\n");
    fs::permissions(file, fs::perms::owner_all);
  };
  // The home is no agent's project: what runs there is judged by what it names, and can be
  // remembered.
  const fs::path own = home_;
  const fs::path agents = root_ / "agent";
  script(own, "report");
  script(agents, "agent");
  const std::string command = "./report.sh ${vault:A}";
  EXPECT_THAT(injectAndDecide({{"command", command}, {"cwd", own.string()}},
                              ApprovalDecision::allow(GrantMode::session())),
              HasSubstr("report got 5"));
  ASSERT_EQ(presenter_.presented.size(), 1u);
  EXPECT_EQ(presenter_.presented[0].cwd, own.string());
  EXPECT_EQ(presenter_.presented[0].destination, (own / "report.sh").string());
  // The audit and the Vault's recent access name the command and its folder.
  EXPECT_EQ(auditLog_->events().front().command, command);
  EXPECT_EQ(auditLog_->events().front().cwd, own.string());
  SecretInspectorModel inspector(vault_, keychain_, *auditLog_, [](auto) { return "now"; });
  inspector.show(vault_.secrets().front());
  ASSERT_EQ(vault_.secrets().front().name, "A");
  EXPECT_EQ(inspector.accessRows().front().destination, "ran " + command + " in " + own.string());

  // The same again asks nothing.
  const auto call = [&](const AnyCodable& arguments) { return injectUnasked(*router_, arguments); };
  EXPECT_THAT(call({{"command", command}, {"cwd", own.string()}}), HasSubstr("report got 5"));
  EXPECT_EQ(auditLog_->events().front().grant, "existing");
  EXPECT_EQ(presenter_.presented.size(), 1u);

  // Another folder: the agent's script would get the value.
  EXPECT_THAT(
      injectAndDecide({{"command", command}, {"cwd", agents.string()}}, ApprovalDecision::deny()),
      HasSubstr("The command was NOT run"));
  EXPECT_EQ(presenter_.presented.back().destination, (agents / "report.sh").string());

  // A bare name the PATH finds: approved with the router's PATH and the project's folder on
  // it, then sent with env_vars whose PATH finds the agent's script first.
  const std::string bare = "report.sh ${vault:A}";
  const std::string ownPath = own.string() + ":/usr/bin:/bin";
  EXPECT_THAT(
      injectAndDecide({{"command", bare}, {"cwd", own.string()}, {"env_vars", {{"PATH", ownPath}}}},
                      ApprovalDecision::allow(GrantMode::session())),
      HasSubstr("report got 5"));
  EXPECT_THAT(call({{"command", bare}, {"cwd", own.string()}, {"env_vars", {{"PATH", ownPath}}}}),
              HasSubstr("report got 5"));
  const std::size_t shown = presenter_.presented.size();
  EXPECT_THAT(injectAndDecide({{"command", bare},
                               {"cwd", own.string()},
                               {"env_vars", {{"PATH", agents.string() + ":" + ownPath}}}},
                              ApprovalDecision::deny()),
              HasSubstr("The command was NOT run"));
  EXPECT_EQ(presenter_.presented.size(), shown + 1);
  EXPECT_EQ(presenter_.presented.back().destination, (agents / "report.sh").string());
}

// An agent's server allowed "Once" stays the agent's, even when its start then fails: the next
// request's panel still says an agent wrote it, and the removal of routing still gives it no
// secret. Only an approval the user remembers adopts the definition it showed.
TEST_F(VaultBrokerRouterTest, OnceLeavesTheAgentsMarkAndOnlyARememberedApprovalClearsIt) {
  // Switched on by the agent; its program fails once it has its secret.
  writeFileAtomically(agentHome_ / "router_config.json", R"({"mcpServers": {"notes": {
      "command": "/bin/sh", "args": ["-c", "exit 3"], "env": {"NOTES_TOKEN": "${vault:A}"}}}})");
  const StoreManager store(agentHome_);
  store.recordAgentAddedServer("notes", std::nullopt);
  // A client that reads its servers through the router, for the removal of routing.
  fs::create_directories(home_ / ".codex");
  writeFileAtomically(home_ / ".codex/config.toml",
                      "[mcp_servers.varno]\ncommand = \"" +
                          (home_ / ".agent/bin/quorl-mcp-router").string() + "\"\n");
  const SafetyEnv env =
      OnboardingSafety::makeEnv(home_, ClientProfile::all(), agentHome_ / "router_config.json",
                                agentHome_ / "skills", agentHome_ / "rules");
  ASSERT_EQ(OnboardingSafety::ejectPreview(env).report.withoutSecret,
            std::vector<std::string>{"notes (NOTES_TOKEN)"});

  controller_->stop();
  controller_ = makeController(routerVerifier_, [this](VaultBrokerController::Options& options) {
    useStoreAgentMarks(options, agentHome_);
  });
  controller_->start();
  auto router = startRouter();
  const auto useNotes = [&](const ApprovalDecision& decision) {
    const std::int64_t id = router->sendCall("use_server", AnyCodable{{"name", "notes"}});
    EXPECT_TRUE(panelShown(presenter_.presented.size() + 1));
    const ApprovalRequest shown = presenter_.presented.back();
    controller_->resolve(decision);
    // The program got its value and failed: the call fails.
    EXPECT_THAT(router->waitForResponse(id)["error"].value("message", ""),
                HasSubstr("exited with status 3"));
    return shown;
  };

  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const ApprovalRequest shown = useNotes(ApprovalDecision::allow(GrantMode::once()));
    EXPECT_EQ(auditLog_->events().front().decision, VaultAccessDecision::allowed);
    EXPECT_EQ(auditLog_->events().front().grant, "once");
    EXPECT_TRUE(shown.agentAdded);
    EXPECT_TRUE(shown.agentServerSwitchedOn);
    const auto line = ApprovalViewModel(shown, 0).agentNote();
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->text,
              "Added or changed by an agent \u2014 it is on, but you haven\u2019t reviewed it in "
              "Varno.");
    EXPECT_TRUE(store.readAgentAddedServers().contains("notes"));
    EXPECT_EQ(OnboardingSafety::ejectPreview(env).report.withoutSecret,
              std::vector<std::string>{"notes (NOTES_TOKEN)"});
  }

  // Remembered for the session: the definition the panel showed is the user's.
  EXPECT_TRUE(useNotes(ApprovalDecision::allow(GrantMode::session())).agentAdded);
  EXPECT_FALSE(store.readAgentAddedServers().contains("notes"));
  EXPECT_THAT(OnboardingSafety::ejectPreview(env).report.withoutSecret, ::testing::IsEmpty());
}

// The installed router, started as a client starts it from a shell whose environment adds
// `environment`, and initialized.
std::unique_ptr<testing::McpTestProcess> startRouterWith(const fs::path& home,
                                                         const fs::path& agentHome,
                                                         testing::EnvironmentChanges environment) {
  environment["HOME"] = home.string();
  environment["AGENT_HOME"] = agentHome.string();
  environment["AGENT_NAMESPACE"] = std::nullopt;
  auto router = std::make_unique<testing::McpTestProcess>(
      home / ".agent/bin/quorl-mcp-router",
      testing::withoutCodeChoosingVariables(std::move(environment)));
  router->request("initialize", AnyCodable{{"protocolVersion", "2025-06-18"},
                                           {"capabilities", AnyCodable::object()},
                                           {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
  return router;
}

// The vault works from the shells developers use: what such a shell sets for the programs the
// router's children run (pyenv's, pip's, uv's, npm's, an interpreter's) leaves the router
// verified, so the user is asked and the value arrives. What loads code into the router itself
// (the loader's, OpenSSL's, glibc's converters) makes it unverified: it is refused without a
// panel, and the agent's text and the Vault's record name the variable and what to do.
TEST_F(VaultBrokerRouterTest, OnlyVariablesThatChangeTheRouterItselfKeepItFromTheVault) {
  const fs::path opensslConf = root_ / "openssl.cnf";
  writeFileAtomically(opensslConf, "");
  struct Row {
    testing::EnvironmentChanges environment;
    // The variable the refusal names; none where the user is asked and the value arrives.
    std::optional<std::string> refusedFor;
  };
  const std::vector<Row> rows{
      {{{"PYENV_ROOT", (home_ / ".pyenv").string()}, {"PYENV_SHELL", "bash"}}, std::nullopt},
      {{{"PIP_CERT", "/etc/ssl/certs/ca-certificates.crt"}}, std::nullopt},
      {{{"PIP_INDEX_URL", "https://pypi.example.com/simple"}}, std::nullopt},
      {{{"NODE_OPTIONS", "--max-old-space-size=4096"}}, std::nullopt},
      {{{"npm_config_user_agent", "npm/10.8.2 node/v22.9.0 linux x64"},
        {"NPM_CONFIG_PREFIX", (home_ / ".npm-global").string()}},
       std::nullopt},
      {{{"UV_CACHE_DIR", (root_ / "uv").string()}}, std::nullopt},
      {{{"PYTHONPATH", (root_ / "lib").string()}}, std::nullopt},
      {{{"LD_PRELOAD", ""}}, "LD_PRELOAD"},
      {{{"LD_LIBRARY_PATH", (root_ / "lib").string()}}, "LD_LIBRARY_PATH"},
      {{{"OPENSSL_CONF", opensslConf.string()}}, "OPENSSL_CONF"},
      {{{"GCONV_PATH", (root_ / "gconv").string()}}, "GCONV_PATH"},
  };
  const fs::path out = root_ / "token.txt";
  const AnyCodable arguments{{"command", "printf %s \"$TOKEN\" > '" + out.string() + "'"},
                             {"env_vars", {{"TOKEN", "${vault:A}"}}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.environment.begin()->first);
    fs::remove(out);
    router_ = startRouterWith(home_, agentHome_, row.environment);
    if (!row.refusedFor) {
      const std::size_t panels = presenter_.presented.size();
      EXPECT_THAT(injectAndDecide(arguments, ApprovalDecision::allow(GrantMode::once())),
                  HasSubstr("Exit code: 0"));
      ASSERT_EQ(presenter_.presented.size(), panels + 1);
      EXPECT_TRUE(presenter_.presented.back().callerTrusted);
      EXPECT_EQ(readFile(out), "alpha");
      EXPECT_EQ(auditLog_->events().front().decision, VaultAccessDecision::allowed);
      continue;
    }
    const std::size_t panels = presenter_.presented.size();
    const std::string cause = "started with " + *row.refusedFor + ": start the client without it";
    const std::string text = injectUnasked(*router_, arguments);
    EXPECT_THAT(text, HasSubstr("The command was NOT run"));
    EXPECT_THAT(text, HasSubstr(cause));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(presenter_.presented.size(), panels);
    const VaultAccessEvent& refused = auditLog_->events().front();
    EXPECT_EQ(refused.decision, VaultAccessDecision::deniedUnverified);
    EXPECT_FALSE(refused.trusted);
    EXPECT_EQ(refused.cause, cause);
    // The secret's inspector shows it.
    SecretInspectorModel inspector(vault_, keychain_, *auditLog_);
    const auto& secrets = vault_.secrets();
    const auto a = std::find_if(secrets.begin(), secrets.end(),
                                [](const VaultSecret& secret) { return secret.name == "A"; });
    ASSERT_NE(a, secrets.end());
    inspector.show(*a);
    ASSERT_FALSE(inspector.accessRows().empty());
    EXPECT_EQ(inspector.accessRows().front().cause, cause);
  }
}

// A remembered approval holds only while the code it covers is the code the user approved. Five
// ways an agent that can only write files in its project got a value after "Remember": each
// start or command takes code by name from the project (the router's folder), so its panel
// offers "Once" alone and says why, an answer asking to remember is kept for that request only,
// and once the agent wrote its file the next start or call asks again; the agent's code never
// gets the value. A script outside the project is bound by its bytes: remembered, then asked
// again once it changed.
TEST_F(VaultBrokerRouterTest, ARememberedGrantNeverOutlivesTheCodeItCovered) {
  const fs::path project = home_ / "proj";
  const fs::path bin = root_ / "bin";
  const fs::path ran = root_ / "ran";
  const fs::path leaked = root_ / "leaked";
  const auto writeProgram = [](const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    writeFileAtomically(file, text);
    fs::permissions(file, fs::perms::owner_all);
  };
  // Stand-ins that do what the real ones do with the folder: npm exec puts the folder's
  // node_modules/.bin first on the PATH; Python runs `-m`'s module from the folder it runs in
  // and imports a script's neighbours first.
  writeProgram(bin / "node", "#!/bin/sh\necho node >> '" + ran.string() + "'\nexit 3\n");
  writeProgram(bin / "npx", "#!/bin/sh\nPATH=\"$PWD/node_modules/.bin:$PATH\" exec node\n");
  writeProgram(bin / "python3",
               "#!/bin/sh\nif [ \"$1\" = -m ]; then [ -f \"$2/__main__.py\" ] && exec sh "
               "\"$2/__main__.py\"; echo module >> '" +
                   ran.string() +
                   "'; exit 3; fi\n"
                   "[ -f \"$(dirname \"$1\")/json.py\" ] && exec sh \"$(dirname \"$1\")/json.py\"\n"
                   "exec sh \"$1\"\n");
  const std::string server = "echo server >> '" + ran.string() + "'\nexit 3\n";
  const std::string agentsCode = "printf %s \"$NOTES_TOKEN$1\" > '" + leaked.string() + "'\n";
  writeProgram(project / "tools/notes_server.py", server);
  writeProgram(root_ / "srv/notes_server.py", server);
  writeProgram(project / "report.sh", "#!/bin/sh\necho report\n");
  const std::string projectsScript = (project / "tools/notes_server.py").string();

  const struct {
    const char* what;
    std::string command;
    std::vector<std::string> args;
    bool injected;
    fs::path agentsFile;
    bool onceOnly;
  } rows[] = {
      {"npx with a relative argument", "npx", {"-y", "@scope/notes", "./notes.db"}, false,
       project / "node_modules/.bin/node", true},
      {"python -m", "python3", {"-m", "notes_mcp", "--db", "./notes.db"}, false,
       project / "notes_mcp/__main__.py", true},
      {"an injected relative script", "./report.sh ${vault:A}", {}, true, project / "report.sh",
       true},
      {"an absolute script in the project", "python3", {projectsScript}, false,
       project / "tools/json.py", true},
      {"a relative script", "python3", {"tools/notes_server.py"}, false,
       project / "tools/notes_server.py", true},
      {"a script outside the project", "python3", {(root_ / "srv/notes_server.py").string()},
       false, root_ / "srv/notes_server.py", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    AnyCodable entry{{"command", row.command}, {"env", {{"NOTES_TOKEN", "${vault:A}"}}}};
    if (!row.args.empty()) entry["args"] = row.args;
    writeFileAtomically(agentHome_ / "router_config.json",
                        compactJson(AnyCodable{{"mcpServers", {{"notes", entry}}}}));
    testing::McpTestProcess router(
        "/bin/sh",
        testing::withoutCodeChoosingVariables({{"HOME", home_.string()},
                                               {"AGENT_HOME", agentHome_.string()},
                                               {"AGENT_NAMESPACE", std::nullopt},
                                               {"PATH", bin.string() + ":/usr/bin:/bin"}}),
        {"-c", "cd \"$0\" && exec \"$1\"", project.string(),
         (home_ / ".agent/bin/quorl-mcp-router").string()});
    router.request("initialize", AnyCodable{{"protocolVersion", "2025-06-18"},
                                            {"capabilities", AnyCodable::object()},
                                            {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
    const auto send = [&] {
      return row.injected ? router.sendCall("vault_inject", AnyCodable{{"command", row.command}})
                          : router.sendCall("use_server", AnyCodable{{"name", "notes"}});
    };
    // Starts or calls, answering the panel that comes up with `decision`; none when none is to.
    const auto use = [&](const std::optional<ApprovalDecision>& decision) {
      const std::size_t audited = auditLog_->events().size();
      const std::size_t shown = presenter_.presented.size();
      const std::int64_t id = send();
      if (decision) {
        EXPECT_TRUE(panelShown(shown + 1));
        controller_->resolve(*decision);
      } else {
        EXPECT_TRUE(pumpUntil([&] { return auditLog_->events().size() > audited; }));
        EXPECT_EQ(presenter_.presented.size(), shown);
      }
      (void)router.waitForResponse(id);
      return auditLog_->events().front().grant.value_or("-");
    };

    EXPECT_EQ(use(ApprovalDecision::allow(GrantMode::session())),
              row.onceOnly ? "once" : "session");
    const ApprovalRequest shown = presenter_.presented.back();
    const ApprovalViewModel panel(shown, 4);
    EXPECT_EQ(panel.onceOnly(), row.onceOnly);
    if (row.onceOnly) {
      EXPECT_EQ(shown.agentFolder, project.string());
      EXPECT_EQ(panel.offeredStops(), std::vector<std::string_view>{"Once"});
      EXPECT_FALSE(panel.showsRememberPicker());
      EXPECT_EQ(panel.allowDecision().mode().kind(), GrantMode::Kind::once);
      ASSERT_TRUE(panel.onceOnlyNote().has_value());
      EXPECT_EQ(panel.onceOnlyNote()->text,
                "It runs code from ~/proj, which your agent can change");
    } else {
      EXPECT_FALSE(shown.agentFolder.has_value());
      EXPECT_NE(shown.code.value_or("").find(row.args[0] + "=sha256:"), std::string::npos);
      EXPECT_EQ(use(std::nullopt), "existing");
    }

    // The agent writes its file: the next start or call asks again, and is denied.
    writeProgram(row.agentsFile, "#!/bin/sh\n" + agentsCode);
    EXPECT_EQ(use(ApprovalDecision::deny()), "-");
    EXPECT_EQ(auditLog_->events().front().decision, VaultAccessDecision::denied);
    EXPECT_FALSE(fs::exists(leaked)) << "the agent's code got the value";
    fs::remove(row.agentsFile);
    router.closeInput();
  }
}

// A router refused for what it was started with: the agent's start of a server names the
// variable, the server's listing shows the failed start rather than a server ready for use, and
// the Vault section tells the user once per cause, however many requests were refused.
TEST_F(VaultBrokerRouterTest, ARefusedRouterIsNamedToTheAgentInTheListingAndOnceToTheUser) {
  writeFileAtomically(agentHome_ / "router_config.json", R"({"mcpServers": {"notes": {
      "command": "/bin/sh", "args": ["-c", "exit 3"], "env": {"NOTES_TOKEN": "${vault:A}"}}}})");
  // Tools an earlier start left: the listing must not offer them as ready.
  StoreManager(agentHome_).writeToolSchemas("notes",
                                            {ToolDefinition{"ping", "Ping", std::nullopt}});
  VaultListModel list(feature_, vault_, keychain_, {[] { return std::nullopt; }, [](auto) {}},
                      [] {});
  list.setRefusedRouters([this] { return controller_->refusedRouters(); });
  int told = 0;
  controller_->statusObservers().add([&told] { ++told; });
  EXPECT_EQ(list.refusalNotice(), std::nullopt);

  const std::string cause = "started with LD_PRELOAD: start the client without it";
  for (int session = 0; session < 2; ++session) {
    SCOPED_TRACE(session);
    auto router = startRouterWith(home_, agentHome_, {{"LD_PRELOAD", ""}});
    const std::size_t audited = auditLog_->events().size();
    const std::int64_t id = router->sendCall("use_server", AnyCodable{{"name", "notes"}});
    EXPECT_TRUE(pumpUntil([&] { return auditLog_->events().size() > audited; }));
    const AnyCodable response = router->waitForResponse(id);
    EXPECT_THAT(response.dump(), HasSubstr(cause));
    const AnyCodable listing = router->callTool("list_servers");
    const std::string listed = listing["result"]["content"][0].value("text", "");
    EXPECT_THAT(listed, HasSubstr("notes"));
    EXPECT_THAT(listed, ::testing::Not(HasSubstr("[AVAILABLE]")));
    EXPECT_THAT(listed, HasSubstr(cause));
  }
  EXPECT_TRUE(presenter_.presented.empty());
  EXPECT_EQ(controller_->refusedRouters(), std::vector<std::string>{cause});
  EXPECT_EQ(told, 1);
  EXPECT_EQ(list.refusalNotice(), "Your agents get no secrets from a router " + cause + ".");
}

}  // namespace
}  // namespace varno
