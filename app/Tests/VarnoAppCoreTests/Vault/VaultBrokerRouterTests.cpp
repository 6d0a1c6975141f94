#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "Managers/Vault/StoreAgentMarks.hpp"
#include "Managers/Wiring/ClientProfile.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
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
  const fs::path own = root_ / "project";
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
  EXPECT_THAT(injectAndDecide({{"command", bare}, {"env_vars", {{"PATH", ownPath}}}},
                              ApprovalDecision::allow(GrantMode::session())),
              HasSubstr("report got 5"));
  EXPECT_THAT(call({{"command", bare}, {"env_vars", {{"PATH", ownPath}}}}),
              HasSubstr("report got 5"));
  const std::size_t shown = presenter_.presented.size();
  EXPECT_THAT(injectAndDecide(
                  {{"command", bare}, {"env_vars", {{"PATH", agents.string() + ":" + ownPath}}}},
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

// A router started with code loaded into it, or into what it starts, through a variable that
// chooses code (the loader's, a runtime's, a package tool's) is not the router Varno installed:
// its requests are refused like any unverified caller's.
TEST_F(VaultBrokerRouterTest, ARouterStartedWithLoaderVariablesIsNotVerified) {
  const fs::path installed = home_ / ".agent/bin/quorl-mcp-router";
  for (const char* variable :
       {"LD_LIBRARY_PATH", "LD_PRELOAD", "LD_AUDIT", "OPENSSL_CONF", "PYENV_HOOK_PATH",
        "npm_config_node_options", "UV_PYTHON", "PIP_INDEX_URL"}) {
    SCOPED_TRACE(variable);
    testing::McpTestProcess loaded(
        installed, testing::withoutCodeChoosingVariables({{"HOME", home_.string()},
                                                          {"AGENT_HOME", agentHome_.string()},
                                                          {"AGENT_NAMESPACE", std::nullopt},
                                                          {variable, ""}}));
    const std::string text = injectUnasked(loaded, {{"command", "echo ${vault:A}"}});
    EXPECT_THAT(text, HasSubstr("The command was NOT run"));
    EXPECT_EQ(auditLog_->events().front().decision, VaultAccessDecision::deniedUnverified);
    EXPECT_FALSE(auditLog_->events().front().trusted);
  }
  EXPECT_TRUE(presenter_.presented.empty());
}

}  // namespace
}  // namespace varno
