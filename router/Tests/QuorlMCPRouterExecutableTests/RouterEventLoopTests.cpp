#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "QuorlMCPOps/Operations.hpp"
#include "RouterTestFixture.hpp"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

// Routed calls to warm children are sent and answered on the router's event loop; these cases
// are the ones where the loop must not wait on a child.
class RouterEventLoop : public RouterTestFixture {
 protected:
  void addWarmable(const std::string& name) {
    addFakeServer(name);
    const auto results = Operations(storeManager()).harvest(name);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].ok) << results[0].error.value_or("");
  }

  static AnyCodable echoCall(const std::string& server, const std::string& message) {
    return {{"name", server + "__echo"}, {"arguments", {{"message", message}}}};
  }

  // Where each answered id stands in the output.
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
};

// A message larger than a pipe holds, sent to a child that has stopped reading its input: the
// part the pipe cannot take waits off the loop, calls to another child are answered meanwhile,
// and the large message reaches its child whole, ahead of the next message to that child.
TEST_F(RouterEventLoop, ALargeCallToAChildThatStopsReadingHoldsUpNoOtherCall) {
  addWarmable("stalling");
  addWarmable("quick");
  auto router = startRouter();
  for (const char* name : {"stalling", "quick"}) {
    ASSERT_TRUE(router->callTool("use_server", AnyCodable{{"name", name}}).contains("result"));
  }

  const auto stall = router->sendCall(
      "execute_tool", AnyCodable{{"name", "stalling__stall"}, {"arguments", {{"ms", 1500}}}});
  std::this_thread::sleep_for(300ms);  // the stall reaches the child, which then reads nothing
  std::string large(300000, 'x');
  for (std::size_t index = 0; index < large.size(); index += 1000) large[index] = 'y';
  const auto big = router->sendCall("execute_tool", echoCall("stalling", large));
  const auto after = router->sendCall("execute_tool", echoCall("stalling", "after the large one"));
  const auto other = router->sendCall("execute_tool", echoCall("quick", "not held up"));

  EXPECT_EQ(resultText(router->waitForResponse(other)), "Echo: not held up");
  EXPECT_EQ(resultText(router->waitForResponse(stall)), "Stalled 1500 ms");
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
TEST_F(RouterEventLoop, WarmCallsGoOnWhileAnotherChildStarts) {
  addWarmable("warm");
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
