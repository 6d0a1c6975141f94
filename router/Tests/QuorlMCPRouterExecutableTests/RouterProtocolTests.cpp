#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "QuorlMCPRouterExecutable/RouterToolTable.hpp"
#include "RouterTestFixture.hpp"
#include "VarnoTestSupport/Eventually.hpp"
#include "VarnoTestSupport/JsonFields.hpp"
#include "VarnoTestSupport/ProcessChecks.hpp"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

class RouterProtocol : public RouterTestFixture {
 protected:
  std::string startLines(const std::optional<std::string>& namespaceName = std::nullopt) const {
    std::string lines =
        "Loading cached catalog from " + (store() / "router_config.json").string() + "\n";
    if (namespaceName) lines += "Namespace filter active: \"" + *namespaceName + "\"\n";
    return lines;
  }
  static constexpr const char* kRunning =
      "Central MCP router is running (cache-first, lazy spawn, hot-reload).\n";
};

TEST_F(RouterProtocol, StartUpLinesAndEndOfInput) {
  auto router = startRouter();
  ASSERT_TRUE(router->waitForErrorText(kRunning));
  EXPECT_EQ(router->errorText(),
            startLines() + "[Watcher] Started watching: router_config.json (via parent: " +
                store().string() + ")\n" + kRunning);
  EXPECT_EQ(router->finish(), 0);
  EXPECT_NE(router->errorText().find("[Router] Stdin EOF reached, shutting down...\n"),
            std::string::npos);
  EXPECT_TRUE(router->allOutputLines().empty()) << "nothing but answers on standard output";
}

TEST_F(RouterProtocol, NamespaceLine) {
  auto empty = startRouter({"--namespace="}, {{"AGENT_NAMESPACE", "ignored"}});
  ASSERT_TRUE(empty->waitForErrorText(kRunning));
  EXPECT_EQ(empty->errorText().rfind(startLines(""), 0), 0u) << empty->errorText();

  auto fromEnvironment = startRouter({}, {{"AGENT_NAMESPACE", " work\t"}});
  ASSERT_TRUE(fromEnvironment->waitForErrorText(kRunning));
  EXPECT_EQ(fromEnvironment->errorText().rfind(startLines("work"), 0), 0u);
}

TEST_F(RouterProtocol, InitializeAndToolList) {
  auto router = startRouter();
  const AnyCodable expected = {
      {"protocolVersion", "2024-11-05"},
      {"capabilities", {{"tools", {{"listChanged", true}}}}},
      {"serverInfo", {{"name", "ridododa-rud-eredoz"}, {"version", "1.0.0"}}}};
  // No session state: tools/list works before initialize, and initialize may repeat.
  const AnyCodable list = router->request("tools/list", AnyCodable{{"cursor", "x"}});
  EXPECT_EQ(router->request("initialize", AnyCodable{{"anything", 1}})["result"], expected);
  EXPECT_EQ(router->request("initialize")["result"], expected);

  AnyCodable tools = AnyCodable::array();
  for (const ClientTool& tool : routerTools()) {
    tools.push_back({{"name", tool.name},
                     {"description", *tool.description},
                     {"inputSchema", *tool.inputSchema}});
  }
  EXPECT_EQ(field(list, "result"), AnyCodable({{"tools", tools}}));
  EXPECT_EQ(field(list, "jsonrpc"), "2.0");
  EXPECT_FALSE(field(list, "result").contains("nextCursor"));
}

TEST_F(RouterProtocol, InputLines) {
  auto router = startRouter();
  // CR LF, a CR inside a line, blank and white lines, bytes that are not UTF-8.
  router->sendRaw("{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"method\":\"ping\"}\r\n");
  router->sendRaw("{\"jsonrpc\":\"2.0\",\"id\":\"b\",\r\"method\":\"ping\"}\n");
  router->sendRaw("\n   \t \n\r\n\xff\xfe{}\n");
  EXPECT_EQ(router->waitForResponse("a")["error"],
            AnyCodable({{"code", -32601}, {"message", "Method not found: ping"}}));
  EXPECT_EQ(router->waitForResponse("b")["error"]["code"], -32601);
  // What is not UTF-8 cannot be read: answered with the parse error, under null (no id to read).
  EXPECT_EQ(router->waitForResponse(nullptr)["error"]["code"], -32700);

  // Ids of other kinds are answered with null.
  router->sendRaw("{\"jsonrpc\":\"2.0\",\"id\":1.5,\"method\":\"resources/list\"}\n");
  const AnyCodable nullId = router->waitForResponse(nullptr);
  EXPECT_EQ(field(field(nullId, "error"), "message"), "Method not found: resources/list");

  // A line that is no request is answered with the error that says so, under its id when it can
  // be read.
  router->sendRaw("not json\n");
  const AnyCodable notJson = router->waitForResponse(nullptr);
  EXPECT_EQ(notJson["error"]["code"], -32700) << notJson.dump();
  EXPECT_EQ(notJson["error"]["message"], "Parse error") << notJson.dump();
  router->sendRaw("{\"jsonrpc\":\"1.0\",\"id\":9,\"method\":\"initialize\"}\n");
  EXPECT_EQ(router->waitForResponse(9)["error"]["code"], -32600);

  // Logged, never answered.
  router->sendRaw("{\"jsonrpc\":\"2.0\",\"method\":\"tools/list\"}\n");
  router->sendRaw("{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{}}\n");
  router->sendRaw("{\"jsonrpc\":\"2.0\",\"id\":\"x\",\"result\":{}}\n");
  router->sendRaw("{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":1,\"message\":\"m\"}}\n");
  router->sendRaw("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\"}\n");
  // The last line has no line feed: never processed.
  router->sendRaw("{\"jsonrpc\":\"2.0\",\"id\":\"last\",\"method\":\"initialize\"}");
  EXPECT_EQ(router->finish(), 0);

  const std::string log = router->errorText();
  for (const std::string line :
       {"[Router] Failed to parse stdin message: not json. Error: ",
        "[Router] Failed to parse stdin message: {\"jsonrpc\":\"1.0\",\"id\":9,\"method\":"
        "\"initialize\"}. Error: ",
        "[Router] Stdin notification received: tools/list\n",
        "[Router] Warning: Unexpected incoming response: id=int(7)\n",
        "[Router] Warning: Unexpected incoming response: id=string(\"x\")\n",
        "[Router] Warning: Unexpected incoming response: id=null\n",
        "[Router] Stdin notification received: notifications/cancelled\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n---\n" << log;
  }
  EXPECT_EQ(log.find("Failed to parse stdin message: {}"), std::string::npos)
      << "a line that is not UTF-8 is never written to the log";
  EXPECT_NE(log.find("Failed to parse stdin message: (not UTF-8)"), std::string::npos) << log;
  EXPECT_EQ(router->countInErrors("Failed to parse"), 3u);
  const auto remaining = router->takeOutputLines();
  EXPECT_TRUE(remaining.empty()) << remaining.front();
}

TEST_F(RouterProtocol, StopSignalsEndWithStatusZero) {
  for (const auto& [number, line] :
       {std::pair{SIGTERM, "[Signal] SIGTERM received, reaping warm children and exiting...\n"},
        std::pair{SIGINT, "[Signal] SIGINT received, reaping warm children and exiting...\n"}}) {
    auto router = startRouter();
    ASSERT_TRUE(router->waitForErrorText(kRunning));
    router->request("initialize");
    router->signal(number);
    EXPECT_EQ(router->waitForExit(), 0);
    EXPECT_NE(router->errorText().find(line), std::string::npos) << router->errorText();
    EXPECT_EQ(router->errorText().find("Stdin EOF"), std::string::npos);
  }
}

// A signal that arrives while the catalogue is still loading is not lost: the router stops as
// soon as it starts serving.
TEST_F(RouterProtocol, SignalDuringStartUp) {
  // A direct server without cached tools is harvested before input is read; it answers slowly.
  addFakeServer("slowstart", {"--initialize-delay", "1500"}, true);
  auto router = startRouter();
  ASSERT_TRUE(router->waitForErrorText("has no cached schema. Harvesting..."));
  router->signal(SIGTERM);
  EXPECT_EQ(router->waitForExit(), 0);
  EXPECT_NE(router->errorText().find("[Signal] SIGTERM received"), std::string::npos);
}

// While the catalogue loads (here: a start-up harvest that waits for the test), initialize is
// answered at once; every other line waits in its order, so tools/list already holds the
// harvested tools and the log reads as if nothing had been read before.
TEST_F(RouterProtocol, InitializeIsAnsweredWhileTheCatalogueLoads) {
  const std::filesystem::path gate = root() / "gate";
  addFakeServer("gated", {"--initialize-after", gate.string()}, true);
  auto router = startRouter();
  ASSERT_TRUE(router->waitForErrorText("has no cached schema. Harvesting..."));
  const std::int64_t list = router->sendRequest("tools/list");
  router->send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  router->sendRaw("not json\n");
  EXPECT_EQ(router->request("initialize")["result"]["serverInfo"]["version"], "1.0.0");
  EXPECT_EQ(router->errorText().find(kRunning), std::string::npos) << "the load has not ended";

  std::ofstream(gate.string()).put('\n');
  const AnyCodable tools = router->waitForResponse(list)["result"]["tools"];
  ASSERT_TRUE(tools.is_array());
  EXPECT_TRUE(std::any_of(tools.begin(), tools.end(), [](const AnyCodable& tool) {
    return tool.value("name", "") == "gated__echo";
  })) << tools.dump();
  EXPECT_EQ(router->finish(), 0);
  const std::string log = router->errorText();
  const std::size_t running = log.find(kRunning);
  const std::size_t notified = log.find("[Router] Stdin notification received");
  const std::size_t failed = log.find("[Router] Failed to parse stdin message: not json");
  ASSERT_NE(running, std::string::npos) << log;
  EXPECT_LT(running, notified) << log;
  EXPECT_LT(notified, failed) << log;
  EXPECT_LT(failed, log.find("[Router] Stdin EOF reached")) << log;
}

// A change of router_config.json written while the catalogue loads (after the early answers
// a client may act on) is announced once the router serves, as any later change is.
TEST_F(RouterProtocol, AChangeWrittenWhileTheCatalogueLoadsIsAnnounced) {
  const std::filesystem::path gate = root() / "gate";
  addFakeServer("gated", {"--initialize-after", gate.string()}, true);
  auto router = startRouter();
  ASSERT_TRUE(router->waitForErrorText("has no cached schema. Harvesting..."));
  EXPECT_EQ(router->request("initialize")["result"]["serverInfo"]["version"], "1.0.0");
  addFakeServer("added");

  std::ofstream(gate.string()).put('\n');
  ASSERT_TRUE(router->waitForNotification("notifications/tools/list_changed"))
      << router->errorText();
  EXPECT_TRUE(router->waitForErrorText("[Watcher] Configuration change detected"));
  EXPECT_EQ(router->finish(), 0);
}

// Input that ends while the catalogue loads ends the router only once it has loaded and
// handled every line read before the end.
TEST_F(RouterProtocol, EndOfInputDuringTheLoad) {
  const std::filesystem::path gate = root() / "gate";
  addFakeServer("gated", {"--initialize-after", gate.string()}, true);
  auto router = startRouter();
  ASSERT_TRUE(router->waitForErrorText("has no cached schema. Harvesting..."));
  const std::int64_t list = router->sendRequest("tools/list");
  router->closeInput();
  std::ofstream(gate.string()).put('\n');
  EXPECT_TRUE(router->waitForResponse(list)["result"]["tools"].is_array());
  EXPECT_EQ(router->waitForExit(), 0);
  const std::string log = router->errorText();
  EXPECT_LT(log.find(kRunning), log.find("[Router] Stdin EOF reached")) << log;
}

// Input that ends while the catalogue loads, with nothing read that asks for an answer, ends
// the router at once: nobody is left to answer, so it does not wait for the load (a start-up
// harvest here, thousands of cached tools in a large store), and the harvest's child ends too.
TEST_F(RouterProtocol, EndOfInputWithNothingToAnswerEndsWithoutWaitingForTheLoad) {
  const std::filesystem::path gate = root() / "gate";
  const std::filesystem::path pids = root() / "pids";
  addFakeServer("gated", {"--initialize-after", gate.string(), "--pid-file", pids.string()}, true);
  auto router = startRouter();
  ASSERT_TRUE(router->waitForErrorText("has no cached schema. Harvesting..."));
  pid_t harvested = 0;
  ASSERT_TRUE(eventually([&] { return (std::ifstream(pids) >> harvested) && harvested > 0; }));
  EXPECT_EQ(router->request("initialize")["result"]["serverInfo"]["version"], "1.0.0");
  router->send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  router->closeInput();
  // The gate never opens: waiting for the load would take the harvest's whole minute.
  EXPECT_EQ(router->waitForExit(), 0);
  const std::string log = router->errorText();
  EXPECT_NE(log.find("[Router] Stdin EOF reached, shutting down..."), std::string::npos) << log;
  EXPECT_EQ(log.find(kRunning), std::string::npos) << log;
  EXPECT_TRUE(eventually([&] { return processGone(harvested); }));
}

}  // namespace
}  // namespace varno::testing
