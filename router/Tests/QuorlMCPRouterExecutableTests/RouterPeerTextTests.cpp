#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "QuorlMCPOps/Operations.hpp"
#include "QuorlMCPOps/RouterIdentity.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "RouterTestFixture.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"

// What a peer controls (a server's error, its standard error, an agent's notification) reaches
// the router's log and the store bounded and escaped, with the router's standard error a pipe
// that is read, as agent clients run it.
namespace varno::testing {
namespace {

constexpr std::size_t kTwoMegabytes = 2 * 1024 * 1024;
// Megabytes through a child, the router and back, under the sanitizers on a busy machine: a
// bound only, generous.
constexpr std::chrono::seconds kLargeReply{180};
constexpr const char* kPeerTextsRunning = "Central MCP router is running";

class RouterPeerTexts : public RouterTestFixture {
 protected:
  // A local server whose words are hostile (HostileChild/hostile_child.py).
  void addHostileServer(const std::string& name, std::vector<std::string> options = {}) const {
    ServerEntry entry;
    entry.command = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::vector<std::string> args{
        (std::filesystem::path(VARNO_SOURCE_DIR) /
         "router/Tests/QuorlMCPRouterExecutableTests/HostileChild/hostile_child.py")
            .string()};
    args.insert(args.end(), options.begin(), options.end());
    entry.args = std::move(args);
    storeManager().addServer(name, entry);
    storeManager().writeToolSchemas(name, {ToolDefinition{"echo", "echo", std::nullopt},
                                           ToolDefinition{"big_error", "big", std::nullopt},
                                           ToolDefinition{"shout", "shout", std::nullopt}});
  }

  // A local server whose tools are known, for the router to call beside the hostile one.
  void addOtherServer() const {
    addFakeServer("other");
    const auto results = Operations(storeManager()).harvest("other");
    ASSERT_TRUE(results.at(0).ok) << results[0].error.value_or("");
  }

  // The router still answers: a listing of its tools, and a call of another server.
  static void expectStillAnswering(McpTestProcess& router) {
    const AnyCodable listing = router.request("tools/list");
    EXPECT_TRUE(listing.contains("result")) << listing.dump();
    EXPECT_EQ(
        resultText(router.callTool("execute_tool", AnyCodable{{"name", "other__echo"},
                                                              {"arguments", {{"message", "hi"}}}})),
        "Echo: hi");
  }

  // Every line of the router's log is bounded, whatever the peer sent.
  static void expectBoundedLog(const std::string& log) {
    std::size_t start = 0;
    while (start < log.size()) {
      std::size_t end = log.find('\n', start);
      if (end == std::string::npos) end = log.size();
      EXPECT_LE(end - start, 20000u) << log.substr(start, 200);
      start = end + 1;
    }
  }
};

TEST_F(RouterPeerTexts, AHugeErrorFromAWarmChildNeverStopsTheRouter) {
  addHostileServer("hostile");
  addOtherServer();
  auto router = startRouter();
  ASSERT_TRUE(router->waitForErrorText(kPeerTextsRunning));
  EXPECT_EQ(resultText(router->callTool("execute_tool", AnyCodable{{"name", "hostile__echo"}})),
            "echo");
  const auto [code, message] = errorOf(router->callTool(
      "execute_tool",
      AnyCodable{{"name", "hostile__big_error"}, {"arguments", {{"bytes", kTwoMegabytes}}}},
      kLargeReply));
  EXPECT_EQ(code, -32000);
  // The agent reads an excerpt of it, as the stored failure keeps one.
  EXPECT_LT(message.size(), 17u * 1024);
  EXPECT_TRUE(message.starts_with("eeee")) << message.substr(0, 100);
  EXPECT_TRUE(message.ends_with("\u2026 (" + std::to_string(kTwoMegabytes) + " bytes)"))
      << message.substr(message.size() - std::min<std::size_t>(message.size(), 100));
  expectStillAnswering(*router);
  EXPECT_EQ(router->finish(), 0);
  EXPECT_NE(router->errorText().find("[Router] Error executing tool: MCP request failed [-32000]: "
                                     "eeee"),
            std::string::npos);
  EXPECT_NE(router->errorText().find("eeee\u2026 ("), std::string::npos)
      << "the excerpt says how long the text was";
  expectBoundedLog(router->errorText());
}

TEST_F(RouterPeerTexts, AHugeInitializeErrorNeverStopsTheRouter) {
  addHostileServer("cold", {"--initialize-error-bytes", std::to_string(kTwoMegabytes)});
  addOtherServer();
  auto router = startRouter();
  ASSERT_TRUE(router->waitForErrorText(kPeerTextsRunning));
  const AnyCodable failed =
      router->callTool("execute_tool", AnyCodable{{"name", "cold__echo"}}, kLargeReply);
  EXPECT_TRUE(failed.contains("error")) << failed.dump().substr(0, 300);
  expectStillAnswering(*router);
  EXPECT_EQ(router->finish(), 0);
  expectBoundedLog(router->errorText());
}

TEST_F(RouterPeerTexts, AnAgentsHugeNotificationMethodNeverStopsTheRouter) {
  addOtherServer();
  auto router = startRouter();
  ASSERT_TRUE(router->waitForErrorText(kPeerTextsRunning));
  router->send(AnyCodable{{"jsonrpc", "2.0"}, {"method", std::string(kTwoMegabytes, 'n')}});
  expectStillAnswering(*router);
  EXPECT_EQ(router->finish(), 0);
  EXPECT_NE(router->errorText().find("[Router] Stdin notification received: nnnn"),
            std::string::npos);
  expectBoundedLog(router->errorText());
}

TEST_F(RouterPeerTexts, AChildsHugeErrorLineNeverStopsTheRouter) {
  addHostileServer("hostile");
  addOtherServer();
  auto router = startRouter();
  ASSERT_TRUE(router->waitForErrorText(kPeerTextsRunning));
  EXPECT_EQ(resultText(router->callTool(
                "execute_tool",
                AnyCodable{{"name", "hostile__shout"}, {"arguments", {{"bytes", kTwoMegabytes}}}},
                kLargeReply)),
            "shouted");
  EXPECT_TRUE(router->waitForErrorText("[hostile stderr] ssss"));
  expectStillAnswering(*router);
  EXPECT_EQ(router->finish(), 0);
  expectBoundedLog(router->errorText());
}

// A peer's text cannot forge a log line of the router's, move the cursor, or turn the text
// around it: every control character and bidirectional override shows as an escape.
TEST_F(RouterPeerTexts, ControlCharactersFromPeersAreShownEscaped) {
  const std::string hostile =
      "before\r[Router] forged line\x1b[2J\xc2\x9b"
      "31m\xe2\x80\xae"
      "txt.exe\xe2\x81\xa6"
      "after\tend";
  addHostileServer("hostile", {"--stderr-text", hostile});
  auto router = startRouter();
  ASSERT_TRUE(router->waitForErrorText(kPeerTextsRunning));
  EXPECT_EQ(resultText(router->callTool("execute_tool", AnyCodable{{"name", "hostile__echo"}})),
            "echo");
  router->send(AnyCodable{{"jsonrpc", "2.0"}, {"method", "notify\x1b]0;title\x07\nfake"}});
  EXPECT_TRUE(router->request("tools/list").contains("result"));
  EXPECT_EQ(router->finish(), 0);
  const std::string log = router->errorText();
  EXPECT_NE(log.find("[hostile stderr] before\\u000D[Router] forged line\\u001B[2J\\u009B31m"
                     "\\u202Etxt.exe\\u2066after\\u0009end\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[Router] Stdin notification received: notify\\u001B]0;title\\u0007"
                     "\\u000Afake\n"),
            std::string::npos)
      << log;
  for (const std::string raw :
       {"\r", "\x1b", "\x07", "\t", "\xc2\x9b", "\xe2\x80\xae", "\xe2\x81\xa6"}) {
    EXPECT_EQ(log.find(raw), std::string::npos) << "raw control " << ::testing::PrintToString(raw);
  }
}

// A server that refuses initialize with megabytes of text: what the store keeps and what every
// later session lists are excerpts, and the file is the user's alone.
TEST_F(RouterPeerTexts, AHugeRefusalIsStoredAndListedAsAnExcerpt) {
  constexpr std::size_t kEightMegabytes = 8 * 1024 * 1024;
  addHostileServer("refuser", {"--initialize-error-bytes", std::to_string(kEightMegabytes)});
  const auto stateFile = store() / "mcp" / "discovery_state.json";
  {
    auto router = startRouter();
    const AnyCodable failed =
        router->callTool("use_server", AnyCodable{{"name", "refuser"}}, kLargeReply);
    EXPECT_TRUE(failed.contains("error")) << failed.dump().substr(0, 300);
    const std::string note = router
                                 ->request(std::string(kRouterHarvestMethod),
                                           AnyCodable{{"name", "refuser"}}, kLargeReply)
                                 .dump();
    EXPECT_LT(note.size(), 4096u) << note.substr(0, 300);
    EXPECT_NE(note.find("Harvest error: "), std::string::npos) << note.substr(0, 300);
    EXPECT_EQ(router->finish(), 0);
  }
  ASSERT_TRUE(std::filesystem::exists(stateFile));
  EXPECT_LT(std::filesystem::file_size(stateFile), 4096u);
  struct stat status {};
  ASSERT_EQ(::stat(stateFile.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const AnyCodable stored = parseJson(readText(stateFile));
  const std::string reason = stored["refuser"]["reason"].get<std::string>();
  EXPECT_NE(reason.find("iiii\u2026 ("), std::string::npos) << reason.substr(0, 200);

  auto later = startRouter();
  const std::string listing = resultText(later->callTool("list_servers"));
  EXPECT_LT(listing.size(), 8192u);
  EXPECT_NE(listing.find("refuser"), std::string::npos);
  EXPECT_EQ(later->finish(), 0);

  // A file grown past what these programs write is not read at all, and a file readable by all
  // becomes the user's alone at the next record.
  AnyCodable huge = AnyCodable::object();
  huge["refuser"] = AnyCodable{{"state", "FAILED"}, {"reason", std::string(6 * 1024 * 1024, 'x')}};
  writeText(stateFile, compactJson(huge));
  std::filesystem::permissions(stateFile, std::filesystem::perms(0644));
  auto reader = startRouter();
  const std::string unread = resultText(reader->callTool("list_servers"));
  EXPECT_LT(unread.size(), 8192u);
  EXPECT_TRUE(reader->callTool("use_server", AnyCodable{{"name", "refuser"}}, kLargeReply)
                  .contains("error"));
  EXPECT_EQ(reader->finish(), 0);
  EXPECT_LT(std::filesystem::file_size(stateFile), 4096u);
  ASSERT_EQ(::stat(stateFile.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// The call log keeps what it records of a failure bounded too, and the user's alone.
TEST_F(RouterPeerTexts, TheCallLogKeepsAnExcerptOfAHugeError) {
  addHostileServer("hostile");
  auto router = startRouter();
  (void)router->callTool(
      "execute_tool",
      AnyCodable{{"name", "hostile__big_error"}, {"arguments", {{"bytes", kTwoMegabytes}}}},
      kLargeReply);
  EXPECT_EQ(router->finish(), 0);
  const auto callLog = store() / "logs" / "router.log";
  EXPECT_LT(std::filesystem::file_size(callLog), 4096u);
  struct stat status {};
  ASSERT_EQ(::stat(callLog.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace varno::testing
