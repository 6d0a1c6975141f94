#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Vault/VaultBrokerFixture.hpp"
#include "VarnoControlPlane/Sha256.hpp"
#include "VarnoTestSupport/McpTestProcess.hpp"
#include "VaultBroker/ExeHashCallerVerifier.hpp"
#include "VaultBroker/RouterHashRecord.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace varno {
namespace {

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
    controller_ = makeController(std::make_shared<ExeHashCallerVerifier>(installed, record.file()));
    controller_->start();
    router_ = std::make_unique<testing::McpTestProcess>(
        installed, testing::EnvironmentChanges{{"HOME", home_.string()},
                                               {"AGENT_HOME", agentHome_.string()},
                                               {"AGENT_NAMESPACE", std::nullopt}});
    router_->request("initialize", AnyCodable{{"protocolVersion", "2025-06-18"},
                                              {"capabilities", AnyCodable::object()},
                                              {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
  }

  // Calls vault_inject and lets the user decide the panel it brings up.
  std::string injectAndDecide(const AnyCodable& arguments, const ApprovalDecision& decision) {
    const std::int64_t id = router_->sendCall("vault_inject", arguments);
    EXPECT_TRUE(panelShown(presenter_.presented.size() + 1));
    controller_->resolve(decision);
    const AnyCodable response = router_->waitForResponse(id);
    return response["result"]["content"][0]["text"].get<std::string>();
  }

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

  const std::string denied = injectAndDecide(
      {{"command", "echo ${vault:B}"}}, ApprovalDecision::deny());
  EXPECT_THAT(denied, HasSubstr("could not be resolved"));
  EXPECT_EQ(auditLog_->events().front().decision, VaultAccessDecision::denied);
  EXPECT_EQ(auditLog_->events().front().secret, "B");
}

}  // namespace
}  // namespace varno
