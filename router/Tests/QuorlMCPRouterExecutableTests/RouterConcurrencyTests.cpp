#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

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

  // The answered ids in the order of their answers.
  static std::vector<std::int64_t> answerOrder(const McpTestProcess& router) {
    std::vector<std::int64_t> order;
    for (const std::string& line : router.allOutputLines()) {
      const AnyCodable message = parseJson(line);
      if (message.contains("id") && message["id"].is_number_integer()) {
        order.push_back(message["id"]);
      }
    }
    return order;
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

// A message larger than a pipe holds, sent to a child that has stopped reading its input: the
// part the pipe cannot take waits off the loop, calls to another child are answered meanwhile,
// and the large message reaches its child whole, ahead of the next message to that child.
TEST_F(RouterConcurrency, ALargeCallToAChildThatStopsReadingHoldsUpNoOtherCall) {
  addHarvested("stalling");
  addHarvested("quick");
  auto router = startRouter();
  for (const char* name : {"stalling", "quick"}) {
    ASSERT_TRUE(router->callTool("use_server", AnyCodable{{"name", name}}).contains("result"));
  }

  // The stall is long enough that the quick call's answer comes well within it even on a
  // loaded machine running sanitized builds side by side.
  const auto stall = router->sendCall(
      "execute_tool", AnyCodable{{"name", "stalling__stall"}, {"arguments", {{"ms", 5000}}}});
  std::this_thread::sleep_for(300ms);  // the stall reaches the child, which then reads nothing
  std::string large(300000, 'x');
  for (std::size_t index = 0; index < large.size(); index += 1000) large[index] = 'y';
  const auto big = router->sendCall("execute_tool", echoCall("stalling", large));
  const auto after = router->sendCall("execute_tool", echoCall("stalling", "after the large one"));
  const auto other = router->sendCall("execute_tool", echoCall("quick", "not held up"));

  EXPECT_EQ(resultText(router->waitForResponse(other)), "Echo: not held up");
  EXPECT_EQ(resultText(router->waitForResponse(stall)), "Stalled 5000 ms");
  EXPECT_EQ(resultText(router->waitForResponse(big)), "Echo: " + large);
  EXPECT_EQ(resultText(router->waitForResponse(after)), "Echo: after the large one");

  const std::vector<std::int64_t> order = answerOrder(*router);
  const auto position = [&](std::int64_t id) {
    return std::find(order.begin(), order.end(), id) - order.begin();
  };
  EXPECT_LT(position(other), position(stall));
  EXPECT_LT(position(other), position(big));
  EXPECT_EQ(router->finish(), 0);
}

// Warm and cold calls mixed: calls to a warm child go on while another child is still being
// started for a call of its own, and every call is answered once, with its own answer.
TEST_F(RouterConcurrency, WarmCallsGoOnWhileAnotherChildStarts) {
  addHarvested("warm");
  addFakeServer("starting", {"--initialize-delay", "1000"});
  auto router = startRouter();
  ASSERT_TRUE(router->callTool("use_server", AnyCodable{{"name", "warm"}}).contains("result"));

  const auto cold = router->sendCall("execute_tool", echoCall("starting", "cold"));
  std::vector<std::int64_t> warm;
  for (int call = 0; call < 20; ++call) {
    warm.push_back(router->sendCall("execute_tool", echoCall("warm", std::to_string(call))));
  }
  for (int call = 0; call < 20; ++call) {
    EXPECT_EQ(resultText(router->waitForResponse(warm[call])), "Echo: " + std::to_string(call));
  }
  EXPECT_EQ(resultText(router->waitForResponse(cold)), "Echo: cold");

  const std::vector<std::int64_t> order = answerOrder(*router);
  EXPECT_EQ(order.back(), cold);
  EXPECT_EQ(order.size(), 22u) << "a request was answered twice";
  EXPECT_EQ(router->finish(), 0);
}

}  // namespace
}  // namespace varno::testing
