#include <atomic>

#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "TempHome.hpp"
#include "VarnoTestSupport/FakeVaultBroker.hpp"

namespace varno::testing {
namespace {

// The vault broker gives secrets only to the installed router and refuses any other program
// unasked. The management server's harvests are asked of a router, so the user is asked and the
// child gets its secret; an agent's local server is not harvested until the user made it theirs.
class VarnoMCPRouterHarvest : public TempHomeTest {};

TEST_F(VarnoMCPRouterHarvest, HarvestsAskTheVaultThroughTheRouter) {
  std::atomic<bool> allow = true;
  FakeVaultBroker broker(store() / "vault-broker.sock",
                         [&](const AnyCodable&) -> std::optional<std::string> {
                           if (!allow) return R"({"status":"denied"})";
                           return R"({"status":"ok","value":"s3cret"})";
                         });
  auto server = management();
  const AnyCodable entry = {{"name", "fake"},
                            {"command", VARNO_ROUTER_FAKE_CHILD},
                            {"env", {{"VARNO_SECRET", "${vault:ECHO_SECRET}"}}}};
  EXPECT_EQ(resultText(server->callTool("varno_server_add", entry, std::chrono::seconds(60))),
            "added local server 'fake' \u2014 " + notStartedText("fake"));
  EXPECT_TRUE(broker.callers().empty());
  approveInVarno("fake");
  EXPECT_EQ(resultText(server->callTool("varno_harvest", AnyCodable{{"name", "fake"}},
                                        std::chrono::seconds(60))),
            "Harvested:\n- fake: 4 tools");
  ASSERT_EQ(broker.callers().size(), 1u);
  for (const auto& caller : broker.callers()) EXPECT_EQ(caller.filename(), "quorl-mcp-router");
  EXPECT_EQ(StoreManager().listIndexableTools().size(), 4u);

  // A refusal is the user's answer, and the agent is told it.
  allow = false;
  const auto [code, refused] = errorOf(
      server->callTool("varno_harvest", AnyCodable{{"name", "fake"}}, std::chrono::seconds(60)));
  EXPECT_EQ(code, -32000);
  EXPECT_EQ(refused.rfind("harvest failed for 'fake'\nHarvested:\n- fake: 0 tools (FAILED: "
                          "Harvest error: ",
                          0),
            0u)
      << refused;
  EXPECT_NE(refused.find("ECHO_SECRET"), std::string::npos) << refused;
  EXPECT_EQ(broker.callers().size(), 2u);

  // What the router refuses reaches the agent in its words.
  resultText(
      server->callTool("varno_server_toggle", AnyCodable{{"name", "fake"}, {"active", false}}));
  EXPECT_EQ(errorOf(server->callTool("varno_harvest", AnyCodable{{"name", "fake"}},
                                     std::chrono::seconds(60))),
            std::make_pair(std::int64_t{-32000},
                           std::string("harvest failed: Server \"fake\" is not eligible "
                                       "(disabled or unknown)")));
  EXPECT_EQ(server->finish(), 0);
}

}  // namespace
}  // namespace varno::testing
