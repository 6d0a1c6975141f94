#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <thread>

#include "QuorlMCPOps/Operations.hpp"
#include "RouterTestFixture.hpp"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

class RouterConcurrency : public RouterTestFixture {
 protected:
  void addHarvested(const std::string& name) {
    addFakeServer(name);
    const auto results = Operations(storeManager()).harvest(name);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].ok) << results[0].error.value_or("");
  }

  static AnyCodable echoCall(const std::string& server, const std::string& message) {
    return {{"name", server + "__echo"}, {"arguments", {{"message", message}}}};
  }
  static AnyCodable slowCall(const std::string& server, int ms) {
    return {{"name", server + "__slow"}, {"arguments", {{"ms", ms}}}};
  }

  std::unique_ptr<McpTestProcess> router_;
};

// Many calls in flight at once, spread over three warm children of which one answers slowly:
// every call gets exactly the answer of its own request.
TEST_F(RouterConcurrency, TwoHundredCallsToThreeWarmChildrenEachGetTheirOwnAnswer) {
  for (const char* name : {"alpha", "beta", "slowpoke"}) addHarvested(name);
  auto router = startRouter();
  for (const char* name : {"alpha", "beta", "slowpoke"}) {
    ASSERT_TRUE(router->callTool("use_server", AnyCodable{{"name", name}}).contains("result"));
  }

  std::map<std::int64_t, std::string> expected;
  for (int call = 0; call < 200; ++call) {
    const std::string message = "message " + std::to_string(call);
    switch (call % 3) {
      case 0:
        expected[router->sendCall("execute_tool", echoCall("alpha", message))] = "Echo: " + message;
        break;
      case 1:
        expected[router->sendCall("execute_tool", echoCall("beta", message))] = "Echo: " + message;
        break;
      default:
        expected[router->sendCall("execute_tool", slowCall("slowpoke", 200 + call))] =
            "Slept " + std::to_string(200 + call) + " ms";
    }
  }
  for (const auto& [id, text] : expected) {
    EXPECT_EQ(resultText(router->waitForResponse(id)), text) << "request " << id;
  }
  std::size_t responses = 0;
  for (const std::string& line : router->allOutputLines()) {
    if (parseJson(line).contains("id")) ++responses;
  }
  EXPECT_EQ(responses, expected.size() + 3) << "a request was answered twice";
  EXPECT_EQ(router->finish(), 0);
}

// A child that dies while a call waits on it: that call is answered with an error; calls to
// the other child are answered as before, and so is the next call to the dead one's server.
TEST_F(RouterConcurrency, AChildDyingMidCallIsAnsweredWithAnErrorWhileOthersGoOn) {
  addHarvested("doomed");
  addHarvested("steady");
  auto router = startRouter();
  const std::string pid =
      resultText(router->callTool("execute_tool", AnyCodable{{"name", "doomed__pid"}}));
  const auto stuck = router->sendCall("execute_tool", slowCall("doomed", 60000));
  const auto before = router->sendCall("execute_tool", echoCall("steady", "before"));
  EXPECT_EQ(resultText(router->waitForResponse(before)), "Echo: before");
  std::this_thread::sleep_for(300ms);  // the slow call reaches the child
  ASSERT_EQ(::kill(std::stoi(pid), SIGKILL), 0);

  const auto [code, message] = errorOf(router->waitForResponse(stuck));
  EXPECT_EQ(code, -32603);
  EXPECT_EQ(message.rfind("Error: ", 0), 0u) << message;
  EXPECT_EQ(resultText(router->callTool("execute_tool", echoCall("steady", "after"))),
            "Echo: after");
  EXPECT_EQ(resultText(router->callTool("execute_tool", echoCall("doomed", "again"))),
            "Echo: again");
  EXPECT_EQ(router->finish(), 0);
}

// End of input while calls are in flight on several children: every one is answered before
// the router exits.
TEST_F(RouterConcurrency, EndOfInputAnswersEveryCallInFlightBeforeExit) {
  addHarvested("quick");
  addHarvested("slowpoke");
  auto router = startRouter();
  std::map<std::int64_t, std::string> expected;
  for (int call = 0; call < 20; ++call) {
    const std::string message = "late " + std::to_string(call);
    if (call % 2 == 0) {
      expected[router->sendCall("execute_tool", echoCall("quick", message))] = "Echo: " + message;
    } else {
      expected[router->sendCall("execute_tool", slowCall("slowpoke", 500))] = "Slept 500 ms";
    }
  }
  EXPECT_EQ(router->finish(), 0);
  for (const auto& [id, text] : expected) {
    EXPECT_EQ(resultText(router->waitForResponse(id, 1s)), text) << "request " << id;
  }
}

// router_config.json is read for every call, so a change made between two calls decides the
// second, long before the store watcher reports it; that holds for a file rewritten in place
// at the same size within the same clock tick too.
TEST_F(RouterConcurrency, AConfigChangeBetweenTwoCallsIsSeenByTheSecond) {
  addHarvested("fake");
  const auto file = storeManager().routerConfigURL();
  storeManager().toggleServer("fake", false);
  std::string off = readText(file);
  storeManager().toggleServer("fake", true);
  std::string on = readText(file);
  // Both forms at one size: JSON takes trailing blanks.
  const std::size_t size = std::max(on.size(), off.size());
  on.resize(size, ' ');
  off.resize(size, ' ');
  auto overwriteInPlace = [&](const std::string& text) {
    std::fstream(file, std::ios::in | std::ios::out | std::ios::binary) << text;
  };
  auto eligible = [&](const std::string& message) {
    const AnyCodable response = router_->callTool("execute_tool", echoCall("fake", message));
    if (response.contains("result")) return resultText(response) == "Echo: " + message;
    EXPECT_NE(errorOf(response).second.find("not eligible"), std::string::npos) << response.dump();
    return false;
  };

  router_ = startRouter();
  EXPECT_TRUE(eligible("first"));
  storeManager().toggleServer("fake", false);
  EXPECT_FALSE(eligible("toggled off"));
  storeManager().toggleServer("fake", true);
  EXPECT_TRUE(eligible("toggled on"));

  overwriteInPlace(on);  // now the size of both
  EXPECT_TRUE(eligible("padded"));
  overwriteInPlace(off);
  EXPECT_FALSE(eligible("off in place"));
  overwriteInPlace(on);
  EXPECT_TRUE(eligible("on in place"));
  overwriteInPlace(off);
  EXPECT_FALSE(eligible("off in place again"));
  EXPECT_EQ(router_->finish(), 0);
}

}  // namespace
}  // namespace varno::testing
