#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "QuorlMCPOps/Operations.hpp"
#include "RouterTestFixture.hpp"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRunning = "Central MCP router is running";

// Arrays nested far deeper than any real message, as a stack-overflow attempt sends them.
std::string deeplyNested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

class RouterHardening : public RouterTestFixture {};

TEST_F(RouterHardening, DeeplyNestedInputIsAParseErrorAndTheRouterGoesOn) {
  auto router = startRouter();
  router->sendRaw(deeplyNested(400000) + "\n");
  router->sendRaw(R"({"jsonrpc":"2.0","id":"deep","method":"tools/call","params":)" +
                  deeplyNested(100000) + "}\n");
  const AnyCodable list = router->request("tools/list");
  EXPECT_TRUE(list.contains("result")) << list.dump();
  // The log is written by a queue of its own, maybe after the answer: counted once it is whole.
  EXPECT_EQ(router->finish(), 0);
  EXPECT_EQ(router->countInErrors("[Router] Failed to parse stdin message: "), 2u);
}

// Each bad router_config.json is logged as unreadable and the router serves with no servers.
TEST_F(RouterHardening, AStoreFileThatCannotBeReadSafelyIsSkippedAtStart) {
  const auto config = store() / "router_config.json";
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"deep nesting", [&] { writeText(config, R"({"mcpServers":)" + deeplyNested(300000) + "}"); },
       "nested deeper than 512 levels"},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0); }, "not a regular file"},
      {"endless device", [&] { std::filesystem::create_symlink("/dev/zero", config); },
       "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(config);
    c.make();
    auto router = startRouter();
    ASSERT_TRUE(router->waitForErrorText(kRunning));
    // Answered, and not as an empty store: the answer names the file and why.
    const auto [code, message] = errorOf(router->callTool("list_servers"));
    EXPECT_NE(message.find(config.string()), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(router->finish(), 0);
    EXPECT_NE(router->errorText().find("Failed to read/parse router_config.json"),
              std::string::npos)
        << router->errorText();
    EXPECT_NE(router->errorText().find(c.reason), std::string::npos) << router->errorText();
  }
}

// A client that pipes standard error and never reads it: the router goes on answering while a
// chatty child fills the log, and says later how many lines it had to drop.
TEST_F(RouterHardening, AStandardErrorNobodyReadsNeverStopsTheAnswers) {
  addFakeServer("chatty", {"--chatty", "300000"});
  ASSERT_TRUE(Operations(storeManager()).harvest("chatty").at(0).ok);
  auto router = startRouter();
  ASSERT_TRUE(router->waitForErrorText(kRunning));
  router->holdErrors();
  for (int call = 0; call < 8; ++call) {
    const AnyCodable answer = router->callTool(
        "execute_tool", AnyCodable{{"name", "chatty__echo"}, {"arguments", {{"message", "hi"}}}});
    EXPECT_EQ(resultText(answer), "Echo: hi") << "call " << call;
  }
  router->releaseErrors();
  EXPECT_TRUE(
      router->waitForErrorText(" log lines were dropped because standard error was not "
                               "being read"));
  EXPECT_EQ(router->finish(), 0);
}

// A child that dies is dropped at once: the next call starts a new one, and the listing no
// longer shows the dead one warm.
TEST_F(RouterHardening, ACrashedChildIsDroppedAtOnceAndTheNextCallStartsAFreshOne) {
  addFakeServer("fake");
  ASSERT_TRUE(Operations(storeManager()).harvest("fake").at(0).ok);
  auto router = startRouter();
  const std::string first =
      resultText(router->callTool("execute_tool", AnyCodable{{"name", "fake__pid"}}));
  ASSERT_EQ(::kill(std::stoi(first), SIGKILL), 0);
  ASSERT_TRUE(router->waitForErrorText("[Orchestrator] Child server fake has ended; dropped\n"));
  const std::string second =
      resultText(router->callTool("execute_tool", AnyCodable{{"name", "fake__pid"}}));
  EXPECT_NE(second, first);
  EXPECT_EQ(router->finish(), 0);
}

}  // namespace
}  // namespace varno::testing
