// Against the real reference MCP server (tests/peers), started over stdio as a child server.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>

#include "QuorlMCP/Client/MCPClient.hpp"
#include "QuorlMCP/Stdio/StdioTransport.hpp"
#include "QuorlMCP/Vault/VaultBrokerClient.hpp"
#include "VarnoTestSupport/FakeVaultBroker.hpp"
#include "VarnoTestSupport/ScopedEnvironment.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestPeers.hpp"

namespace varno {
namespace {

// Gives back an empty text when there is no content or its first item has no text, so a wrong
// reply fails the caller's comparison instead of indexing past the end.
std::string firstText(const MCPCallToolResult& result) {
  if (result.content.empty() || !result.content[0].contains("text")) return "";
  return result.content[0]["text"].get<std::string>();
}

class StdioPeerTest : public testing::SeparateAgentHomeTest {
 protected:
  void SetUp() override {
    const auto script = testing::serverEverythingScript();
    // A skip in SetUp also keeps the test body from running, so everything_ is set whenever
    // connect() uses it.
    if (!script) GTEST_SKIP() << "test peers are not installed";
    everything_ = *script;
  }

  // Hands back a client that is already connected; env holds the variables laid over the inherited
  // environment.
  std::unique_ptr<MCPClient> connect(std::map<std::string, std::string> env = {}) {
    auto transport = std::make_shared<StdioTransport>(
        "everything", "node", std::vector<std::string>{everything_.string(), "stdio"},
        std::move(env));
    auto client = std::make_unique<MCPClient>(transport, "QuorlMCPHarvest-everything", "1.0.0");
    client->connect();
    return client;
  }

  std::filesystem::path everything_;
};

TEST_F(StdioPeerTest, ListsAndCallsTheServersTools) {
  auto client = connect();
  std::vector<std::string> names;
  for (const MCPTool& tool : client->listTools()) names.push_back(tool.name);
  // Looks for these names alone, so a server that offers more tools still passes.
  for (const char* expected : {"echo", "get-sum", "get-env"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
  EXPECT_EQ(firstText(client->callTool("echo", AnyCodable({{"message", "hi"}}))), "Echo: hi");
  EXPECT_EQ(firstText(client->callTool("get-sum", AnyCodable({{"a", 2}, {"b", 3}}))),
            "The sum of 2 and 3 is 5.");
  // An unknown tool is a result flagged as an error, not a failure.
  EXPECT_EQ(client->callTool("nope").isError, true);
  client->close();
}

TEST_F(StdioPeerTest, TheServerSeesTheEnvironmentOverlayAndVaultSecrets) {
  // Must exist before connect(), since the secret has to be in the server's environment when that
  // process starts.
  testing::FakeVaultBroker broker(VaultBrokerClient::socketPath(), [](const AnyCodable& request) {
    return request["name"] == "API_KEY"
               ? std::optional<std::string>(R"({"status":"ok","value":"k-123"})")
               : std::optional<std::string>(R"({"status":"absent"})");
  });
  // Set in this process so that the overlay has an inherited value to override.
  testing::ScopedEnv inherited("VARNO_PEER_INHERITED", "from-parent");
  auto client = connect({{"VARNO_PEER_OVERLAY", "from-entry"},
                         {"VARNO_PEER_INHERITED", "replaced"},
                         {"VARNO_PEER_SECRET", "key=${vault:API_KEY}"}});
  // get-env takes no arguments: the call must still carry an (empty) arguments object.
  const AnyCodable env = parseJson(firstText(client->callTool("get-env")));
  EXPECT_EQ(env["VARNO_PEER_OVERLAY"], "from-entry");
  EXPECT_EQ(env["VARNO_PEER_INHERITED"], "replaced");
  // The placeholder is replaced inside the surrounding text, which keeps its "key=" prefix.
  EXPECT_EQ(env["VARNO_PEER_SECRET"], "key=k-123");
  EXPECT_EQ(env["HOME"], home_.string());  // the rest is inherited
  // One lookup for the one placeholder; the two plain values ask the broker nothing. The assertion
  // also guards the index below.
  ASSERT_EQ(broker.requests().size(), 1u);
  EXPECT_EQ(broker.requests()[0]["server"], "everything");
}

TEST_F(StdioPeerTest, RepliesThatOvertakeEarlierRequestsStillFindTheirCaller) {
  auto client = connect();
  // Needs its own thread: a deferred task would not send its request until get().
  auto slow = std::async(std::launch::async, [&] {
    return client->callTool("trigger-long-running-operation",
                            AnyCodable({{"duration", 2}, {"steps", 1}}));
  });
  // Gives the slow call time to go out first, well within its 2 seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(firstText(client->callTool("echo", AnyCodable({{"message", "fast"}}))), "Echo: fast");
  // A wait of zero just polls: timeout means the earlier call is still open after the echo was
  // answered, so the replies did arrive out of order.
  EXPECT_EQ(slow.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_NE(firstText(slow.get()).find("Long running operation completed"), std::string::npos);
}

}  // namespace
}  // namespace varno
