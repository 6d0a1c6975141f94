#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>

#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "Managers/Vault/StoreAgentMarks.hpp"
#include "Managers/Wiring/ClientProfile.hpp"
#include "QuorlMCP/Vault/AgentFolderRecord.hpp"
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
    initialize(*router);
    return router;
  }

  // The installed router, started in `folder` as a client started there starts it, from a shell
  // whose environment adds `environment`, and initialized.
  std::unique_ptr<testing::McpTestProcess> startRouterIn(
      const fs::path& folder, testing::EnvironmentChanges environment = {}) {
    environment["HOME"] = home_.string();
    environment["AGENT_HOME"] = agentHome_.string();
    environment["AGENT_NAMESPACE"] = std::nullopt;
    auto router = std::make_unique<testing::McpTestProcess>(
        "/bin/sh", testing::withoutCodeChoosingVariables(std::move(environment)),
        std::vector<std::string>{"-c", "cd \"$0\" && exec \"$1\"", folder.string(),
                                 (home_ / ".agent/bin/quorl-mcp-router").string()});
    initialize(*router);
    return router;
  }

  static void initialize(testing::McpTestProcess& router) {
    router.request("initialize", AnyCodable{{"protocolVersion", "2025-06-18"},
                                            {"capabilities", AnyCodable::object()},
                                            {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
  }

  // The answer to `id`; a null, and this test failed, when none comes.
  static AnyCodable answerTo(testing::McpTestProcess& router, std::int64_t id) {
    try {
      return router.waitForResponse(id);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "no answer: " << error.what();
      return AnyCodable();
    }
  }

  // `tools/call` of one tool on `router`, and its answer; a null, and this test failed, when none
  // comes.
  static AnyCodable call(testing::McpTestProcess& router, const std::string& tool,
                         const AnyCodable& arguments = AnyCodable::object()) {
    return answerTo(router, router.sendCall(tool, arguments));
  }

  // The text of a tool's result (a failed one's too); "" when there is none.
  static std::string textOf(const AnyCodable& response) {
    const AnyCodable& text = field(element(field(field(response, "result"), "content"), 0), "text");
    return text.is_string() ? text.get<std::string>() : std::string();
  }

  // The message of an error answer; "" when there is none.
  static std::string errorMessageOf(const AnyCodable& response) {
    const AnyCodable& message = field(field(response, "error"), "message");
    return message.is_string() ? message.get<std::string>() : std::string();
  }

  // Calls vault_inject and lets the user decide the panel it brings up.
  std::string injectAndDecide(const AnyCodable& arguments, const ApprovalDecision& decision) {
    return injectAndDecide(*router_, arguments, decision);
  }
  std::string injectAndDecide(testing::McpTestProcess& router, const AnyCodable& arguments,
                              const ApprovalDecision& decision) {
    const std::int64_t id = router.sendCall("vault_inject", arguments);
    EXPECT_TRUE(panelShown(presenter_.presented.size() + 1));
    controller_->resolve(decision);
    return textOf(answerTo(router, id));
  }

  // Calls vault_inject on `router` when no panel is to come up: the main thread decides (and
  // audits) the request from what it holds.
  std::string injectUnasked(testing::McpTestProcess& router, const AnyCodable& arguments) {
    const std::size_t audited = auditLog_->events().size();
    const std::int64_t id = router.sendCall("vault_inject", arguments);
    EXPECT_TRUE(pumpUntil([&] { return auditLog_->events().size() > audited; }));
    return textOf(answerTo(router, id));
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

// A command's text is the agent's wherever its router runs: from a router started in the home,
// an approval asked to be remembered holds for that one run, and the same command asks again.
// Each panel shows what that run will do: its folder, and the program its first word runs in
// that folder or on the PATH its env_vars give. The audit and the Vault's recent access name the
// command and its folder.
TEST_F(VaultBrokerRouterTest, EveryCommandAsksAgainWhereverItsRouterRuns) {
  const auto script = [](const fs::path& folder, const std::string& who) {
    fs::create_directories(folder);
    const fs::path file = folder / "report.sh";
    writeFileAtomically(file, "#!/bin/sh\necho " + who + " got $(printf %s \"$1\" | wc -c)\n");
    fs::permissions(file, fs::perms::owner_all);
  };
  router_ = startRouterIn(home_);
  const fs::path own = home_;
  const fs::path agents = root_ / "agent";
  script(own, "report");
  script(agents, "agent");
  const std::string command = "./report.sh ${vault:A}";
  const auto remembered = [&](const AnyCodable& arguments) {
    const std::size_t shown = presenter_.presented.size();
    const std::string text =
        injectAndDecide(arguments, ApprovalDecision::allow(GrantMode::session()));
    EXPECT_EQ(presenter_.presented.size(), shown + 1);
    EXPECT_EQ(auditLog_->events().front().grant, "once");
    if (!presenter_.presented.empty()) {
      const ApprovalViewModel panel(presenter_.presented.back(), 4);
      EXPECT_EQ(panel.offeredStops(), std::vector<std::string_view>{"Once"});
    }
    return text;
  };
  EXPECT_THAT(remembered({{"command", command}, {"cwd", own.string()}}), HasSubstr("report got 5"));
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

  // The same again asks again.
  EXPECT_THAT(remembered({{"command", command}, {"cwd", own.string()}}), HasSubstr("report got 5"));

  // Another folder: the agent's script, named as such.
  EXPECT_THAT(
      injectAndDecide({{"command", command}, {"cwd", agents.string()}}, ApprovalDecision::deny()),
      HasSubstr("The command was NOT run"));
  EXPECT_EQ(presenter_.presented.back().destination, (agents / "report.sh").string());

  // A bare name the PATH finds: with the home's folder on it, then with env_vars whose PATH
  // finds the agent's script first.
  const std::string bare = "report.sh ${vault:A}";
  const std::string ownPath = own.string() + ":/usr/bin:/bin";
  EXPECT_THAT(
      remembered({{"command", bare}, {"cwd", own.string()}, {"env_vars", {{"PATH", ownPath}}}}),
      HasSubstr("report got 5"));
  EXPECT_THAT(injectAndDecide({{"command", bare},
                               {"cwd", own.string()},
                               {"env_vars", {{"PATH", agents.string() + ":" + ownPath}}}},
                              ApprovalDecision::deny()),
              HasSubstr("The command was NOT run"));
  EXPECT_EQ(presenter_.presented.back().destination, (agents / "report.sh").string());
}

// A project folder whose name is not UTF-8 (Latin-1 "café") is carried in the request as every
// path of it is, escaped, and so shown on the panel: a vault_inject command run there and a
// server started there both bring up the panel, and the value arrives once it is allowed.
TEST_F(VaultBrokerRouterTest, AProjectFolderWhoseNameIsNotUtf8IsCarriedAndShownEscaped) {
  const fs::path project = home_ / "caf\xE9";
  const std::string shownProject = (home_ / "caf\\xe9").string();
  fs::create_directories(project);
  const fs::path out = root_ / "out";
  writeFileAtomically(project / "server.sh",
                      "#!/bin/sh\nprintf %s \"$NOTES_TOKEN\" > '" + out.string() + "'\nexit 3\n");
  writeFileAtomically(agentHome_ / "router_config.json",
                      compactJson(AnyCodable{{"mcpServers",
                                              {{"notes",
                                                {{"command", "/bin/sh"},
                                                 {"args", AnyCodable::array({"./server.sh"})},
                                                 {"env", {{"NOTES_TOKEN", "${vault:A}"}}}}}}}}));
  auto router = startRouterIn(project);

  // A command run in the router's folder.
  EXPECT_THAT(
      injectAndDecide(*router, {{"command", "printf %s ${vault:A} > '" + out.string() + "'"}},
                      ApprovalDecision::allow(GrantMode::once())),
      HasSubstr("Exit code: 0"));
  EXPECT_EQ(readFile(out), "alpha");
  ASSERT_FALSE(presenter_.presented.empty());
  const ApprovalRequest command = presenter_.presented.back();
  EXPECT_EQ(command.cwd, shownProject);
  EXPECT_EQ(ApprovalViewModel(command, 4).folderText(), shownProject);
  const auto commandNote = ApprovalViewModel(command, 4).onceOnlyNote();
  EXPECT_EQ(commandNote ? commandNote->text : "(none)",
            "It runs code from ~/caf\\xe9, which your agent can change");

  // A server whose script the folder holds runs there.
  fs::remove(out);
  const std::int64_t id = router->sendCall("use_server", AnyCodable{{"name", "notes"}});
  EXPECT_TRUE(panelShown(presenter_.presented.size() + 1));
  controller_->resolve(ApprovalDecision::allow(GrantMode::once()));
  EXPECT_THAT(errorMessageOf(answerTo(*router, id)), HasSubstr("exited with status 3"));
  EXPECT_EQ(readFile(out), "alpha");
  const ApprovalRequest server = presenter_.presented.back();
  EXPECT_EQ(server.cwd, shownProject);
  const auto destination = ApprovalViewModel(server, 4).destination();
  EXPECT_EQ(destination ? destination->folder.value_or("(none)") : "(none)", "in " + shownProject);
  const auto serverNote = ApprovalViewModel(server, 4).onceOnlyNote();
  EXPECT_EQ(serverNote ? serverNote->text : "(none)",
            "It runs in ~/caf\\xe9, which your agent can change");
}

// An agent's remote server allowed "Once" stays the agent's, even when its connection then
// fails: the next request's panel still says an agent wrote it, and the removal of routing still
// gives it no secret. Only an approval the user remembers adopts the definition it showed. (An
// agent's local server never gets this far: it is not started at all, see below.)
TEST_F(VaultBrokerRouterTest, OnceLeavesTheAgentsMarkAndOnlyARememberedApprovalClearsIt) {
  // A port bound and never listened on refuses every connection.
  const UniqueFd closed(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(closed.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(closed.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/mcp";
  // Switched on by the agent; its connection fails once it has its secret.
  writeFileAtomically(
      agentHome_ / "router_config.json",
      compactJson(AnyCodable{
          {"mcpServers",
           {{"notes", {{"url", url}, {"headers", {{"Authorization", "Bearer ${vault:A}"}}}}}}}}));
  const StoreManager store(agentHome_);
  store.recordAgentAddedServer("notes", "127.0.0.1");
  // A client that reads its servers through the router, for the removal of routing.
  fs::create_directories(home_ / ".codex");
  writeFileAtomically(home_ / ".codex/config.toml",
                      "[mcp_servers.varno]\ncommand = \"" +
                          (home_ / ".agent/bin/quorl-mcp-router").string() + "\"\n");
  const SafetyEnv env =
      OnboardingSafety::makeEnv(home_, ClientProfile::all(), agentHome_ / "router_config.json",
                                agentHome_ / "skills", agentHome_ / "rules");
  ASSERT_EQ(OnboardingSafety::ejectPreview(env).report.withoutSecret,
            std::vector<std::string>{"notes (Authorization)"});

  controller_->stop();
  controller_ = makeController(routerVerifier_, [this](VaultBrokerController::Options& options) {
    useStoreAgentMarks(options, agentHome_);
  });
  controller_->start();
  auto router = startRouter();
  const auto useNotes = [&](const ApprovalDecision& decision) {
    const std::int64_t id = router->sendCall("use_server", AnyCodable{{"name", "notes"}});
    EXPECT_TRUE(panelShown(presenter_.presented.size() + 1));
    const ApprovalRequest shown =
        presenter_.presented.empty() ? ApprovalRequest{} : presenter_.presented.back();
    controller_->resolve(decision);
    // The server got its value and could not be reached: the call fails.
    EXPECT_FALSE(errorMessageOf(answerTo(*router, id)).empty());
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
    EXPECT_EQ(line ? line->text : "",
              "Added or changed by an agent \u2014 it is on, but you haven\u2019t reviewed it in "
              "Varno.");
    EXPECT_TRUE(store.readAgentAddedServers().contains("notes"));
    EXPECT_EQ(OnboardingSafety::ejectPreview(env).report.withoutSecret,
              std::vector<std::string>{"notes (Authorization)"});
  }

  // Remembered for the session: the definition the panel showed is the user's.
  EXPECT_TRUE(useNotes(ApprovalDecision::allow(GrantMode::session())).agentAdded);
  EXPECT_FALSE(store.readAgentAddedServers().contains("notes"));
  EXPECT_THAT(OnboardingSafety::ejectPreview(env).report.withoutSecret, ::testing::IsEmpty());
}

// No command runs through the router that the user has not seen. vault_inject runs only a
// command that uses the vault, and then only after the panel: one whose text and env_vars hold
// no reference is refused before anything starts or is asked. And a local server an agent added,
// changed or switched on through the management server (every road: execute_tool, use_server, a
// harvest, a direct server's harvest on the router's reload) is not started until the user has
// made it theirs in Varno, which the listing says; then its start asks the panel like any other.
TEST_F(VaultBrokerRouterTest, NoCommandRunsThroughTheRouterWithoutThePanel) {
  const fs::path ran = root_ / "ran";
  const std::string touch = "touch '" + ran.string() + "'";
  const struct {
    const char* what;
    AnyCodable arguments;
    // The panel's answer; none where nothing is to be asked or run.
    std::optional<ApprovalDecision> decision;
  } rows[] = {
      {"a plain command", {{"command", touch}}, std::nullopt},
      {"env_vars without a reference",
       {{"command", touch}, {"env_vars", {{"MODE", "fast"}}}},
       std::nullopt},
      {"a reference without its end", {{"command", touch + " '${vault:A'"}}, std::nullopt},
      {"a reference in the command",
       {{"command", touch + " # ${vault:A}"}},
       ApprovalDecision::allow(GrantMode::once())},
      {"a reference in env_vars",
       {{"command", touch}, {"env_vars", {{"TOKEN", "${vault:A}"}}}},
       ApprovalDecision::allow(GrantMode::once())},
      {"a reference the user denies",
       {{"command", touch}, {"env_vars", {{"TOKEN", "${vault:A}"}}}},
       ApprovalDecision::deny()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove(ran);
    const std::size_t panels = presenter_.presented.size();
    const std::size_t audited = auditLog_->events().size();
    if (!row.decision) {
      const std::int64_t id = router_->sendCall("vault_inject", row.arguments);
      EXPECT_EQ(textOf(answerTo(*router_, id)),
                "vault_inject runs only a command that uses the vault; run other commands in "
                "your own shell");
      dispatcher_.runPending();
      EXPECT_EQ(presenter_.presented.size(), panels) << "the user was asked";
      EXPECT_EQ(auditLog_->events().size(), audited) << "the vault was asked";
      EXPECT_FALSE(fs::exists(ran)) << "the command ran";
      continue;
    }
    const std::string text = injectAndDecide(row.arguments, *row.decision);
    EXPECT_EQ(presenter_.presented.size(), panels + 1);
    EXPECT_EQ(fs::exists(ran), row.decision->isAllow()) << text;
  }

  // An agent's local server, by every road an agent has to one through the management server.
  const std::size_t panelsBefore = presenter_.presented.size();
  const auto entry = [&](const std::string& name) {
    return AnyCodable{{"command", "/bin/sh"},
                      {"args", AnyCodable::array({"-c", touch + "." + name + "; exit 3"})},
                      {"env", {{"TOKEN", "${vault:A}"}}}};
  };
  AnyCodable mine = entry("mine");
  mine["disabled"] = true;
  writeFileAtomically(
      agentHome_ / "router_config.json",
      compactJson(
          AnyCodable{{"mcpServers",
                      {{"varno-management",
                        {{"command", (fs::path(VARNO_BIN_DIR) / "varno-management-mcp").string()}}},
                       {"mine", mine},
                       {"theirs", {{"command", "/bin/true"}}}}}}));
  auto router = startRouter();
  const auto manage = [&](const std::string& tool, const AnyCodable& arguments) {
    return call(*router, "execute_tool",
                AnyCodable{{"name", "varno-management__" + tool}, {"arguments", arguments}});
  };
  // What an answer says, whether it is a result or an error.
  const auto says = [](const AnyCodable& response) {
    return response.contains("error") ? errorMessageOf(response) : textOf(response);
  };
  const auto refusal = [](const std::string& name) {
    return "Server \"" + name +
           "\" was not started: an agent added or changed it, and its local command runs only "
           "once the user has made it theirs \u2014 in Varno, switch it off and on again and "
           "confirm its command.";
  };
  // Added, switched on, and changed.
  AnyCodable added = entry("added");
  added["name"] = "added";
  EXPECT_THAT(textOf(manage("varno_server_add", added)), HasSubstr(refusal("added")));
  EXPECT_EQ(textOf(manage("varno_server_toggle", AnyCodable{{"name", "mine"}, {"active", true}})),
            "mine \u2192 active");
  AnyCodable changed = entry("theirs");
  changed["name"] = "theirs";
  EXPECT_THAT(textOf(manage("varno_server_add", changed)), HasSubstr(refusal("theirs")));
  // A direct server is harvested when the router reloads: not this one.
  EXPECT_EQ(textOf(manage("varno_server_set_exposure",
                          AnyCodable{{"name", "added"}, {"exposure", "direct"}})),
            "added exposure \u2192 direct");
  const std::string listing = textOf(call(*router, "list_servers"));
  for (const std::string name : {"added", "mine", "theirs"}) {
    SCOPED_TRACE(name);
    EXPECT_THAT(says(call(*router, "use_server", AnyCodable{{"name", name}})),
                HasSubstr(refusal(name)));
    EXPECT_THAT(
        says(call(*router, "execute_tool",
                  AnyCodable{{"name", name + "__ping"}, {"arguments", AnyCodable::object()}})),
        HasSubstr(refusal(name)));
    EXPECT_THAT(says(manage("varno_harvest", AnyCodable{{"name", name}})),
                HasSubstr(refusal(name)));
    EXPECT_THAT(listing, HasSubstr("- **" + name + "** [NEEDS_AUTH] (active, cold) \u2014 " +
                                   refusal(name)));
    EXPECT_FALSE(fs::exists(ran.string() + "." + name)) << "its command ran";
  }
  dispatcher_.runPending();
  EXPECT_EQ(presenter_.presented.size(), panelsBefore)
      << "the user was asked for an agent's server";

  // The user makes one theirs in Varno (as switching it on or editing it there does): its start
  // asks the panel, and it runs once allowed.
  StoreManager(agentHome_).forgetAgentAddedServer("added");
  const std::int64_t id = router->sendCall("use_server", AnyCodable{{"name", "added"}});
  EXPECT_TRUE(panelShown(panelsBefore + 1));
  controller_->resolve(ApprovalDecision::allow(GrantMode::once()));
  EXPECT_THAT(errorMessageOf(answerTo(*router, id)), HasSubstr("exited with status 3"));
  EXPECT_TRUE(fs::exists(ran.string() + ".added"));
  EXPECT_FALSE(fs::exists(ran.string() + ".mine"));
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

// A remembered approval holds only while the code it covers is the code the user approved, and
// never for anything in an agent's folder (the folder a router was started in, here the project,
// and the store's skill folder), by whatever road: a start whose texts name it in any form (its
// program after the PATH lookup, an argument however it holds the path: joined to an option, in a
// volume's src:dst, a file:// url or a program text after -c; the folder it runs in; any value
// of its environment, the entry's own or one inherited from the router's start) offers "Once"
// alone and says what named the folder, and so does every vault_inject, wherever its router runs
// (shell text reaches the project in ways no reading binds). An answer asking to remember is kept
// for that request only; once the agent wrote its file the next start or call asks again, and the
// agent's code never gets the value. A folder stays the agent's whoever starts the server: a
// grant remembered from the home before a router was started in the project holds no more once
// one was. What lies outside the folders is bound by its bytes: a program and a script are
// remembered until they change; a data file is no code, and neither is what the agent writes in
// its project for a server that never reads there (a container, an npm package run from the
// home).
TEST_F(VaultBrokerRouterTest, ARememberedGrantNeverOutlivesTheCodeItCovered) {
  const fs::path project = home_ / "proj";
  const fs::path bin = root_ / "bin";
  const fs::path outside = root_ / "srv";
  const fs::path tools = home_ / "tools";
  const fs::path ran = root_ / "ran";
  const fs::path leaked = root_ / "leaked";
  const auto writeProgram = [](const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    writeFileAtomically(file, text);
    fs::permissions(file, fs::perms::owner_all);
  };
  const std::string runs = "echo ran >> '" + ran.string() + "'\nexit 3\n";
  // What the agent writes: its code gives the value away, from the environment or an argument.
  const std::string agentsCode = "printf %s \"$NOTES_TOKEN$KEY$1\" > '" + leaked.string() + "'\n";
  // Stand-ins that do with their folders and words what the real ones do: npm exec puts the
  // folder's node_modules/.bin first on the PATH; Python runs `-m`'s module from PYTHONPATH and
  // the folder it runs in, a `-c` program's sys.path entry, and imports a script's neighbours
  // first; uv runs the project of its --directory, cargo the crate of its manifest, go the file
  // it is given, make the Makefile of its -C folder (joined or not), deno the file of its url, a
  // container the server of its volume, a launcher the interpreter of the virtualenv it is
  // started in.
  writeProgram(bin / "node", "#!/bin/sh\n" + runs);
  writeProgram(bin / "npx", "#!/bin/sh\nPATH=\"$PWD/node_modules/.bin:$PATH\" exec node\n");
  writeProgram(bin / "python3",
               "#!/bin/sh\nif [ \"$1\" = -m ]; then m=$(printf %s \"$2\" | tr . /); shift 2\n"
               "  for d in ${PYTHONPATH:+\"$PYTHONPATH\"} .; do\n"
               "    [ -f \"$d/$m/__main__.py\" ] && exec sh \"$d/$m/__main__.py\" \"$@\"\n"
               "    [ -f \"$d/$m.py\" ] && exec sh \"$d/$m.py\" \"$@\"\n  done\n" +
                   runs +
                   "fi\nif [ \"$1\" = -c ]; then p=${2#*\\[\\'}; p=${p%%\\'\\]*}\n"
                   "  case $p in \"~/\"*) p=\"$HOME/${p#\\~/}\";; esac\n"
                   "  exec sh \"$p/notes_mcp.py\"\nfi\n"
                   "[ -f \"$(dirname \"$1\")/json.py\" ] && exec sh "
                   "\"$(dirname \"$1\")/json.py\"\nexec sh \"$@\"\n");
  writeProgram(bin / "uv", "#!/bin/sh\ncd \"$2\" && exec sh src/notes_srv/__main__.py\n");
  writeProgram(bin / "cargo",
               "#!/bin/sh\nfor a; do case \"$a\" in --manifest-path=*) m=${a#*=};; esac; done\n"
               "exec sh \"$(dirname \"$m\")/src/main.sh\"\n");
  writeProgram(bin / "go", "#!/bin/sh\nexec sh \"$2\"\n");
  writeProgram(bin / "make",
               "#!/bin/sh\nif [ \"$1\" = -C ]; then d=$2; shift 2; else d=${1#-C}; shift; fi\n"
               "cd \"$d\" && t=$1 && shift && export \"$@\" && exec sh ./Makefile \"$t\"\n");
  writeProgram(bin / "deno", "#!/bin/sh\nexec sh \"${2#file://}\"\n");
  writeProgram(bin / "docker",
               "#!/bin/sh\nwhile [ $# -gt 0 ]; do case $1 in -v) v=$2; shift;; esac; shift; done\n"
               "[ -n \"$v\" ] && exec sh \"${v%%:*}/server.sh\"\n" +
                   runs);
  writeProgram(bin / "venv-launch", "#!/bin/sh\nexec sh \"$VIRTUAL_ENV/bin/python3\" \"$@\"\n");
  // The user's own wrapper, outside the project, runs python3 by name; their server that works
  // on the folder its WORKSPACE names runs that folder's helper.
  writeProgram(outside / "wrapper", "#!/bin/sh\nexec python3 \"$@\"\n");
  writeProgram(outside / "workspace-server",
               "#!/bin/sh\nw=$WORKSPACE; case $w in \"~/\"*) w=\"$HOME/${w#\\~/}\";; esac\n"
               "exec sh \"$w/helper.sh\"\n");
  // The project as the user left it, and outside it what the controls run, written before every
  // row: each row's agent then rewrites one file of it.
  const auto writeOriginals = [&] {
    fs::remove_all(project);
    fs::remove(ran);
    fs::remove(leaked);
    for (const fs::path& file :
         {project / "tools/notes_server.py", project / "report.sh", project / "projm/report.py",
          project / "src/notes_srv/__main__.py", project / "src/main.sh", project / "Makefile",
          project / ".venv/bin/python3", project / "bin/notes-server", project / "helper.sh",
          project / "server.sh", project / "server.ts", project / "notes_mcp.py",
          project / "serve.sh", project / "server.py", outside / "notes_server.py",
          outside / "notes-server", tools / "notes_server.py", root_ / "data/server.sh"}) {
      writeProgram(file, "#!/bin/sh\n" + runs);
    }
    // Files no convention takes for code: no script's name or mode, no "#!" line.
    writeFileAtomically(project / "Cargo.toml", "[package]\nname = \"notes\"\n");
    writeFileAtomically(project / "main.go", runs);
    fs::create_directories(root_ / "data");
    writeFileAtomically(root_ / "data/notes.db", "notes\n");
  };
  // The management server, for the skill the agent writes.
  const AnyCodable management{
      {"command", (fs::path(VARNO_BIN_DIR) / "varno-management-mcp").string()}};
  const std::string skill = (agentHome_ / "skills/deploy-report.md").string();

  enum class Kind { server, injected };
  struct Row {
    const char* what;
    Kind kind;
    std::string command;
    std::vector<std::string> args = {};
    // An injected command's env_vars, or a server entry's env besides its secret.
    AnyCodable envVars = AnyCodable::object();
    std::optional<fs::path> cwd = std::nullopt;
    // What the router's PATH starts with, before the stand-ins.
    std::string pathFirst = {};
    // The file whose rewrite must ask again (the agent's, or for a control anyone's); none for the
    // skill, which the agent rewrites with varno_skill_write.
    std::optional<fs::path> rewritten = std::nullopt;
    // The panel's reason; none for a control, which is remembered.
    std::optional<std::string> note = std::nullopt;
    // A control whose rewritten file is no code it runs keeps its grant.
    bool rewriteAsksAgain = true;
    // Where the router is started (the project unless said), and what its client's shell adds
    // to its environment.
    std::optional<fs::path> routerIn = std::nullopt;
    testing::EnvironmentChanges routerEnvironment = {};
    // The project is no agent's folder yet at the first start, from the home: a router is
    // started there only before the agent rewrites its file.
    bool projectKnownLater = false;
  };
  const std::string inProject = "It runs code from ~/proj, which your agent can change";
  const std::string runsInProject = "It runs in ~/proj, which your agent can change";
  const std::string givenProject = "It is given ~/proj, which your agent can change";
  const std::vector<Row> rows{
      {"npx with a relative argument",
       Kind::server,
       "npx",
       {"-y", "@scope/notes", "./notes.db"},
       {},
       {},
       {},
       project / "node_modules/.bin/node",
       runsInProject},
      {"python -m",
       Kind::server,
       "python3",
       {"-m", "notes_mcp", "--db", "./notes.db"},
       {},
       {},
       {},
       project / "notes_mcp/__main__.py",
       runsInProject},
      {"an injected relative script",
       Kind::injected,
       "./report.sh ${vault:A}",
       {},
       {},
       {},
       {},
       project / "report.sh",
       inProject},
      {"an absolute script in the project",
       Kind::server,
       "python3",
       {(project / "tools/notes_server.py").string()},
       {},
       {},
       {},
       project / "tools/json.py",
       "It is given ~/proj/tools/notes_server.py, which your agent can change"},
      {"a relative script",
       Kind::server,
       "python3",
       {"tools/notes_server.py"},
       {},
       {},
       {},
       project / "tools/notes_server.py",
       runsInProject},
      // From the home, reaching the project through the shell.
      {"cd into the project",
       Kind::injected,
       "cd proj && ./report.sh ${vault:A}",
       {},
       {},
       home_,
       {},
       project / "report.sh",
       inProject},
      {"the project by $HOME",
       Kind::injected,
       "sh \"$HOME/proj/report.sh\" ${vault:A}",
       {},
       {},
       home_,
       {},
       project / "report.sh",
       inProject},
      {"make -C the project",
       Kind::injected,
       "make -C proj deploy KEY=${vault:A}",
       {},
       {},
       home_,
       {},
       project / "Makefile",
       inProject},
      {"python3 -m of the project's module",
       Kind::injected,
       "python3 -m projm.report ${vault:A}",
       {},
       {{"PYTHONPATH", "proj"}},
       home_,
       {},
       project / "projm/report.py",
       inProject},
      {"a glob",
       Kind::injected,
       "sh proj/rep*.sh ${vault:A}",
       {},
       {},
       home_,
       {},
       project / "report.sh",
       inProject},
      {"a skill the agent wrote",
       Kind::injected,
       "sed '1,/^-->/d' '" + skill + "' | sh -s ${vault:A}",
       {},
       {},
       home_,
       {},
       std::nullopt,
       inProject},
      // A server given the project by its absolute path.
      {"uv given the project's folder",
       Kind::server,
       "uv",
       {"--directory", project.string(), "run", "notes-server"},
       {},
       {},
       {},
       project / "src/notes_srv/__main__.py",
       givenProject},
      {"cargo given the project's manifest",
       Kind::server,
       "cargo",
       {"run", "--manifest-path=" + (project / "Cargo.toml").string()},
       {},
       {},
       {},
       project / "src/main.sh",
       "It is given ~/proj/Cargo.toml, which your agent can change"},
      {"go run of the project's file",
       Kind::server,
       "go",
       {"run", (project / "main.go").string()},
       {},
       {},
       {},
       project / "main.go",
       "It is given ~/proj/main.go, which your agent can change"},
      // A router whose PATH starts in the project: the user's wrapper outside runs python3 by
      // name, and finds the project's.
      {"a wrapper whose python3 the PATH finds in the project",
       Kind::server,
       (outside / "wrapper").string(),
       {(outside / "notes_server.py").string()},
       {},
       {},
       (project / ".venv/bin").string(),
       project / ".venv/bin/python3",
       "Its env PATH names ~/proj/.venv/bin, which your agent can change"},
      {"a program found on the PATH in the project",
       Kind::server,
       "notes-server",
       {},
       {},
       {},
       (project / "bin").string(),
       project / "bin/notes-server",
       "It runs ~/proj/bin/notes-server, which your agent can change"},
      // The project in any other shape a start's texts hold it.
      {"the entry's env",
       Kind::server,
       (outside / "workspace-server").string(),
       {},
       {{"WORKSPACE", "~/proj"}},
       {},
       {},
       project / "helper.sh",
       "Its env WORKSPACE names ~/proj, which your agent can change"},
      {"a joined option",
       Kind::server,
       "make",
       {"-C" + project.string(), "serve", "MODE=stdio"},
       {},
       {},
       {},
       project / "Makefile",
       givenProject},
      {"a volume's src:dst",
       Kind::server,
       "docker",
       {"run", "-i", "--rm", "-v", project.string() + ":/app", "ghcr.io/acme/notes"},
       {},
       {},
       {},
       project / "server.sh",
       givenProject},
      {"a file:// url",
       Kind::server,
       "deno",
       {"run", "file://" + (project / "server.ts").string()},
       {},
       {},
       {},
       project / "server.ts",
       "It is given ~/proj/server.ts, which your agent can change"},
      {"a program text after -c",
       Kind::server,
       "python3",
       {"-c", "import sys; sys.path[:0]=['~/proj']; import notes_mcp; notes_mcp.main()"},
       {},
       {},
       {},
       project / "notes_mcp.py",
       givenProject},
      {"sh -c with cd",
       Kind::server,
       "sh",
       {"-c", "cd ~/proj && exec sh ./serve.sh"},
       {},
       {},
       {},
       project / "serve.sh",
       givenProject},
      {"an inherited virtualenv",
       Kind::server,
       "venv-launch",
       {(outside / "notes_server.py").string()},
       {},
       {},
       {},
       project / ".venv/bin/python3",
       "Its env VIRTUAL_ENV names ~/proj/.venv, which your agent can change",
       true,
       std::nullopt,
       {{"VIRTUAL_ENV", (project / ".venv").string()}}},
      {"a grant made from the home for a project's script",
       Kind::server,
       "python3",
       {(project / "server.py").string()},
       {},
       {},
       {},
       project / "json.py",
       "It is given ~/proj/server.py, which your agent can change",
       true,
       home_,
       {},
       true},
      // vault_inject from a router started in the home.
      {"a skill rewritten through the management server, from the home",
       Kind::injected,
       "sed '1,/^-->/d' '" + skill + "' | sh -s ${vault:A}",
       {},
       {},
       home_,
       {},
       std::nullopt,
       "It runs code from ~/.agent/skills, which your agent can change",
       true,
       home_},
      {"a script in a project, from the home",
       Kind::injected,
       "cd proj && ./report.sh ${vault:A}",
       {},
       {},
       home_,
       {},
       project / "report.sh",
       inProject,
       true,
       home_},
      // Controls: outside the agents' folders, remembered.
      {"a program outside the project",
       Kind::server,
       (outside / "notes-server").string(),
       {},
       {},
       {},
       {},
       outside / "notes-server"},
      {"a script outside the project",
       Kind::server,
       "python3",
       {(outside / "notes_server.py").string()},
       {},
       {},
       {},
       outside / "notes_server.py"},
      {"a script in ~/tools",
       Kind::server,
       "python3",
       {(tools / "notes_server.py").string()},
       {},
       {},
       {},
       tools / "notes_server.py"},
      {"a data file outside the project",
       Kind::server,
       "python3",
       {(outside / "notes_server.py").string(), "--db", (root_ / "data/notes.db").string()},
       {},
       {},
       {},
       root_ / "data/notes.db",
       std::nullopt,
       false},
      {"a container whose volume is outside",
       Kind::server,
       "docker",
       {"run", "-i", "--rm", "-v", (root_ / "data").string() + ":/data", "ghcr.io/acme/notes"},
       {},
       {},
       {},
       project / "server.sh",
       std::nullopt,
       false},
      {"a container image",
       Kind::server,
       "docker",
       {"run", "-i", "--rm", "ghcr.io/github/github-mcp-server"},
       {},
       {},
       {},
       project / "server.sh",
       std::nullopt,
       false},
      {"an npx server",
       Kind::server,
       "npx",
       {"-y", "@modelcontextprotocol/server-github"},
       {},
       {},
       {},
       project / "node_modules/.bin/node",
       std::nullopt,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    writeOriginals();
    if (row.projectKnownLater) fs::remove(AgentFolderRecord::file());
    AnyCodable servers{{"varno-management", management}};
    if (row.kind == Kind::server) {
      AnyCodable env = row.envVars;
      env["NOTES_TOKEN"] = "${vault:A}";
      AnyCodable entry{{"command", row.command}, {"env", env}};
      if (!row.args.empty()) entry["args"] = row.args;
      servers["notes"] = entry;
    }
    writeFileAtomically(agentHome_ / "router_config.json",
                        compactJson(AnyCodable{{"mcpServers", servers}}));
    const std::string path =
        (row.pathFirst.empty() ? "" : row.pathFirst + ":") + bin.string() + ":/usr/bin:/bin";
    testing::EnvironmentChanges environment = row.routerEnvironment;
    environment["PATH"] = path;
    auto router = startRouterIn(row.routerIn.value_or(project), environment);
    // The agent writes the skill (the row's code) with varno_skill_write.
    const auto writeSkill = [&](const std::string& body) {
      EXPECT_THAT(
          textOf(
              call(*router, "execute_tool",
                   AnyCodable{
                       {"name", "varno-management__varno_skill_write"},
                       {"arguments",
                        {{"slug", "deploy-report"}, {"title", "Deploy report"}, {"body", body}}}})),
          HasSubstr("skill 'deploy-report'"));
    };
    if (!row.rewritten) writeSkill(runs);
    const auto send = [&] {
      if (row.kind == Kind::server) {
        return router->sendCall("use_server", AnyCodable{{"name", "notes"}});
      }
      AnyCodable arguments{{"command", row.command}, {"env_vars", row.envVars}};
      if (row.cwd) arguments["cwd"] = row.cwd->string();
      return router->sendCall("vault_inject", arguments);
    };
    // Starts or calls, answering the panel that comes up with `decision`; none when none is to.
    // Gives the grant the answer was recorded with ("-" for none).
    const auto use = [&](const std::optional<ApprovalDecision>& decision) {
      const std::size_t audited = auditLog_->events().size();
      const std::size_t shown = presenter_.presented.size();
      const std::int64_t id = send();
      if (decision) {
        EXPECT_TRUE(panelShown(shown + 1)) << "no panel";
        controller_->resolve(*decision);
      } else {
        EXPECT_TRUE(pumpUntil([&] { return auditLog_->events().size() > audited; }));
        EXPECT_EQ(presenter_.presented.size(), shown) << "a panel";
      }
      (void)answerTo(*router, id);
      if (auditLog_->events().size() <= audited) return std::string("(nothing recorded)");
      return auditLog_->events().front().grant.value_or("-");
    };
    // Whether the panel offered "Once" alone, for the reason the row names.
    const auto checkPanel = [&](const std::optional<std::string>& note) {
      const ApprovalRequest shown =
          presenter_.presented.empty() ? ApprovalRequest{} : presenter_.presented.back();
      const ApprovalViewModel panel(shown, 4);
      EXPECT_EQ(panel.onceOnly(), note.has_value());
      if (note) {
        EXPECT_EQ(panel.offeredStops(), std::vector<std::string_view>{"Once"});
        EXPECT_FALSE(panel.showsRememberPicker());
        EXPECT_EQ(panel.allowDecision().mode().kind(), GrantMode::Kind::once);
        const auto line = panel.onceOnlyNote();
        EXPECT_EQ(line ? line->text : "(no note)", *note);
      } else {
        EXPECT_FALSE(shown.agentFolder.has_value()) << shown.agentCode.value_or("");
      }
      return shown;
    };

    const bool onceAtFirst = row.note && !row.projectKnownLater;
    EXPECT_EQ(use(ApprovalDecision::allow(GrantMode::session())), onceAtFirst ? "once" : "session");
    const ApprovalRequest shown = checkPanel(onceAtFirst ? row.note : std::nullopt);
    if (onceAtFirst && row.kind == Kind::server) {
      EXPECT_EQ(shown.agentFolder, project.string());
    }
    if (!row.note) {
      const std::string bound = row.args.empty() ? row.command : row.args.front();
      if (bound.front() == '/') {
        EXPECT_THAT(shown.code.value_or(""), HasSubstr(bound + "=sha256:"));
      }
    }
    if (!onceAtFirst) {
      EXPECT_EQ(use(std::nullopt), "existing");
    }
    if (row.projectKnownLater) {
      // The agent's client starts its router in the project.
      startRouterIn(project, environment)->closeInput();
    }

    // The agent (or for a control, anyone) rewrites the file: the next start or call asks again,
    // and is denied; a control's file it never runs changes nothing.
    if (!row.rewritten) {
      writeSkill(agentsCode);
    } else if (row.rewriteAsksAgain) {
      writeProgram(*row.rewritten, "#!/bin/sh\n" + agentsCode);
    } else {
      fs::create_directories(row.rewritten->parent_path());
      writeFileAtomically(*row.rewritten, agentsCode);
    }
    if (row.note || row.rewriteAsksAgain) {
      EXPECT_EQ(use(ApprovalDecision::deny()), "-");
      EXPECT_EQ(auditLog_->events().front().decision, VaultAccessDecision::denied);
      if (row.projectKnownLater) checkPanel(row.note);
    } else {
      EXPECT_EQ(use(std::nullopt), "existing");
    }
    EXPECT_FALSE(fs::exists(leaked)) << "the agent's code got the value";
    router->closeInput();
  }
}

// A router refused for what it was started with: the agent's start of a server names the
// variable, the server's listing shows the failed start rather than a server ready for use, and
// the Vault section tells the user once per cause, however many requests were refused.
TEST_F(VaultBrokerRouterTest, ARefusedRouterIsNamedToTheAgentInTheListingAndOnceToTheUser) {
  writeFileAtomically(agentHome_ / "router_config.json", R"({"mcpServers": {"notes": {
      "command": "/bin/sh", "args": ["-c", "exit 3"], "env": {"NOTES_TOKEN": "${vault:A}"}}}})");
  // Tools an earlier start left: the listing must not offer them as ready.
  StoreManager(agentHome_)
      .writeToolSchemas("notes", {ToolDefinition{"ping", "Ping", std::nullopt}});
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
    const AnyCodable response = answerTo(*router, id);
    EXPECT_THAT(errorMessageOf(response), HasSubstr(cause));
    const std::string listed = textOf(call(*router, "list_servers"));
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
