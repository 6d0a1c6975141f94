#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "QuorlMCPOps/Operations.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/RouterConfig.hpp"
#include "RouterTestFixture.hpp"
#include "VarnoTestSupport/Eventually.hpp"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

class RouterConcurrency : public RouterTestFixture {
 protected:
  void addHarvested(const std::string& name, std::vector<std::string> options = {}) {
    addFakeServer(name, std::move(options));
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

// An editor saving router_config.json in place truncates it, then writes it: calls made
// meanwhile are served from the last configuration that parsed, not refused as "not eligible".
// The router logs once per spell, sees each save's end, and says so when a save leaves the file
// invalid; the next valid save is taken.
TEST_F(RouterConcurrency, CallsGoOnWhileTheConfigIsSavedInPlaceSlowly) {
  addHarvested("fake");
  const auto file = storeManager().routerConfigURL();
  const std::string saved = readText(file);
  auto saveInPlace = [&](std::string_view text) {
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    ASSERT_TRUE(fd);
    for (std::size_t at = 0; at < text.size(); at += 8) {
      std::this_thread::sleep_for(1ms);
      const std::string_view piece = text.substr(at, 8);
      ASSERT_EQ(::write(fd.get(), piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
  };

  router_ = startRouter();
  ASSERT_TRUE(router_->waitForErrorText("[Watcher] Started watching"));
  std::atomic<bool> saving = true;
  std::atomic<int> saves = 0;
  std::thread editor([&] {
    while (saving) {
      saveInPlace(saved);
      ++saves;
      std::this_thread::sleep_for(5ms);
    }
  });
  int failed = 0;
  constexpr int kCalls = 500;
  for (int call = 0; call < kCalls; ++call) {
    const std::string message = "during save " + std::to_string(call);
    const AnyCodable response = router_->callTool("execute_tool", echoCall("fake", message));
    if (!response.contains("result") || resultText(response) != "Echo: " + message) ++failed;
  }
  saving = false;
  editor.join();
  EXPECT_EQ(failed, 0) << failed << " of " << kCalls << " calls failed over " << saves << " saves";
  const std::string spell = "[StoreManager] Failed to read/parse router_config.json: ";
  EXPECT_TRUE(eventually([&] { return router_->countInErrors(spell) > 0; }))
      << "no call met a half-saved file";
  const std::size_t spells = router_->countInErrors(spell);
  EXPECT_LE(spells, static_cast<std::size_t>(saves.load())) << "more than one line a save";

  // A save that leaves the file invalid: the last good configuration stays, and the log says so
  // once the save has ended.
  const std::string stillInvalid = "[Watcher] router_config.json still does not parse (";
  const std::size_t before = router_->countInErrors(stillInvalid);
  saveInPlace(saved.substr(0, saved.size() / 2));
  ASSERT_TRUE(eventually([&] { return router_->countInErrors(stillInvalid) > before; }))
      << router_->errorText();
  EXPECT_NE(router_->errorText().find("); keeping the last configuration that parsed"),
            std::string::npos);
  EXPECT_EQ(resultText(router_->callTool("execute_tool", echoCall("fake", "kept"))), "Echo: kept");
  // The next save that parses is served: here, one that disables the server.
  RouterConfig config = RouterConfig::fromJson(parseJson(saved));
  config.mcpServers.at("fake").disabled = true;
  saveInPlace(prettyJson(config.toJson(), true));
  const AnyCodable refused = router_->callTool("execute_tool", echoCall("fake", "off"));
  EXPECT_NE(errorOf(refused).second.find("not eligible"), std::string::npos) << refused.dump();
  EXPECT_EQ(router_->finish(), 0);
}

// A message larger than a pipe holds, sent to a child that has stopped reading its input: the
// part the pipe cannot take waits off the loop, calls to another child are answered meanwhile,
// and the large message reaches its child whole, ahead of the next message to that child.
TEST_F(RouterConcurrency, ALargeCallToAChildThatStopsReadingHoldsUpNoOtherCall) {
  addHarvested("stalling", {"--extra-tool", "stall"});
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
