#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "QuorlMCPOps/RouterIdentity.hpp"
#include "RouterTestFixture.hpp"
#include "VarnoTestSupport/Eventually.hpp"
#include "VarnoTestSupport/FakeVaultBroker.hpp"
#include "VarnoTestSupport/JsonFields.hpp"
#include "VarnoTestSupport/ProcessChecks.hpp"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

const std::string kHarvest(kRouterHarvestMethod);

class RouterHarvestRequest : public RouterTestFixture {
 protected:
  // A fake child that appends its process id to <root>/<name>.pids when it starts, with more
  // options after that.
  void addCountedServer(const std::string& name, std::vector<std::string> options = {},
                        std::map<std::string, std::string> env = {}) const {
    ServerEntry entry;
    entry.command = fakeChild();
    entry.args = std::vector<std::string>{"--pid-file", pidFile(name).string()};
    entry.args->insert(entry.args->end(), options.begin(), options.end());
    if (!env.empty()) entry.env = std::move(env);
    storeManager().addServer(name, entry);
  }
  std::filesystem::path pidFile(const std::string& name) const { return root() / (name + ".pids"); }
  // The process ids of the server's children, in the order they started.
  std::vector<pid_t> children(const std::string& name) const {
    std::ifstream file(pidFile(name));
    std::vector<pid_t> pids;
    for (pid_t pid; file >> pid;) pids.push_back(pid);
    return pids;
  }
  // How many children of the server were started.
  std::size_t started(const std::string& name) const {
    std::ifstream file(pidFile(name));
    std::size_t count = 0;
    for (long pid; file >> pid;) ++count;
    return count;
  }
  static AnyCodable named(const std::string& name) { return {{"name", name}}; }

  // The servers of a result, each with its tool count and whether it worked.
  static std::vector<std::string> outcomes(const AnyCodable& response) {
    EXPECT_TRUE(response.contains("result")) << response.dump();
    std::vector<std::string> lines;
    if (!response.contains("result")) return lines;
    for (const AnyCodable& result : field(field(response, "result"), "results")) {
      lines.push_back(result["server"].get<std::string>() + " " +
                      std::to_string(result["toolCount"].get<std::int64_t>()) +
                      (result["ok"].get<bool>() ? " ok" : " failed"));
    }
    return lines;
  }
};

// A router started with a namespace harvests only what its routed calls reach: a server outside
// the namespace, switched off, unknown or the router's own entry is refused before any child
// starts or the vault is asked for its secret.
TEST_F(RouterHarvestRequest, ReachesOnlyTheServersARoutedCallReaches) {
  FakeVaultBroker broker(store() / "vault-broker.sock", [](const AnyCodable&) {
    return std::optional<std::string>(R"({"status":"ok","value":"s3cret"})");
  });
  const std::map<std::string, std::string> secret{{"VARNO_SECRET", "${vault:TOKEN}"}};
  addCountedServer("inside");
  addCountedServer("outside", {}, secret);
  addCountedServer("off", {}, secret);
  addCountedServer(std::string(kRouterServerName), {}, secret);
  storeManager().toggleServer("off", false);
  storeManager().setNamespace("work", {"inside", "off", std::string(kRouterServerName)},
                              std::nullopt);
  auto router = startRouter({"--namespace", "work"});

  const std::string notEligible = " is not eligible (disabled or not in namespace \"work\")";
  for (const std::string& name :
       std::vector<std::string>{"outside", "off", "ghost", std::string(kRouterServerName)}) {
    SCOPED_TRACE(name);
    const auto [code, message] = errorOf(router->request(kHarvest, named(name)));
    EXPECT_EQ(code, -32602);
    EXPECT_EQ(message, "Server \"" + name + "\"" + notEligible);
    EXPECT_EQ(started(name), 0u);
  }
  EXPECT_EQ(broker.connections(), 0);

  EXPECT_EQ(outcomes(router->request(kHarvest, named("inside"))),
            std::vector<std::string>{"inside 4 ok"});
  EXPECT_EQ(outcomes(router->request(kHarvest, AnyCodable::object())),
            std::vector<std::string>{"inside 4 ok"});
  EXPECT_EQ(started("inside"), 2u);
  EXPECT_EQ(started("outside") + started("off") + started(std::string(kRouterServerName)), 0u);
  EXPECT_EQ(broker.connections(), 0);
  EXPECT_EQ(router->finish(), 0);
}

// A burst of harvests starts a few children, never two of one server at once; what cannot run
// now is refused at once, with the reason, while the router goes on answering everything else,
// a harvest waiting for the user's answer to the vault included.
TEST_F(RouterHarvestRequest, ABurstRunsAFewAtOnceAndOnePerServer) {
  const auto gate = root() / "answer-now";
  std::atomic<bool> consent = false;
  FakeVaultBroker broker(store() / "vault-broker.sock", [&](const AnyCodable&) {
    // The user takes a while to answer the approval panel.
    eventually([&] { return consent.load(); });
    return std::optional<std::string>(R"({"status":"ok","value":"s3cret"})");
  });
  addCountedServer("s1", {"--initialize-after", gate.string()},
                   {{"VARNO_SECRET", "${vault:TOKEN}"}});
  for (const char* name : {"s2", "s3", "s4", "s5", "s6"}) {
    addCountedServer(name, {"--initialize-after", gate.string()});
  }
  auto router = startRouter();
  ASSERT_TRUE(router->request("initialize", AnyCodable::object()).contains("result"));

  const std::string busy =
      "A harvest of \"s1\" is already running; try again when it has finished.";
  const std::string full =
      "The router is already running 4 harvests; try again when one has "
      "finished.";
  struct Case {
    std::optional<std::string> server;
    std::optional<std::string> refusal;  // none: it runs
  };
  const std::vector<Case> burst{
      {"s1", std::nullopt}, {"s1", busy}, {"s2", std::nullopt}, {"s3", std::nullopt},
      {"s4", std::nullopt}, {"s5", full}, {"s6", full},         {std::nullopt, full},
  };
  std::vector<std::int64_t> ids;
  for (const Case& item : burst) {
    ids.push_back(
        router->sendRequest(kHarvest, item.server ? named(*item.server) : AnyCodable::object()));
  }
  for (std::size_t i = 0; i < burst.size(); ++i) {
    if (!burst[i].refusal) continue;
    SCOPED_TRACE(i);
    const auto [code, message] = errorOf(router->waitForResponse(ids[i]));
    EXPECT_EQ(code, -32603);
    EXPECT_EQ(message, *burst[i].refusal);
  }
  // Still serving while four harvests wait, one of them on the vault.
  EXPECT_TRUE(router->request("tools/list")["result"]["tools"].is_array());
  ASSERT_TRUE(eventually([&] { return broker.connections() == 1; }));
  ASSERT_TRUE(
      eventually([&] { return started("s2") == 1 && started("s3") == 1 && started("s4") == 1; }));
  EXPECT_EQ(started("s1"), 0u) << "its child waits for the secret";
  EXPECT_EQ(started("s5") + started("s6"), 0u);

  consent = true;
  writeText(gate, "");
  for (std::size_t i = 0; i < burst.size(); ++i) {
    if (burst[i].refusal) continue;
    SCOPED_TRACE(i);
    EXPECT_EQ(outcomes(router->waitForResponse(ids[i])),
              std::vector<std::string>{*burst[i].server + " 4 ok"});
  }
  EXPECT_EQ(started("s1"), 1u);
  // The places are free again.
  EXPECT_EQ(outcomes(router->request(kHarvest, named("s5"))), std::vector<std::string>{"s5 4 ok"});
  EXPECT_EQ(router->finish(), 0);
}

// A harvest of every server waits for one of a single server that is running, rather than
// starting a second child of it.
TEST_F(RouterHarvestRequest, AHarvestOfEveryServerWaitsForTheOneRunning) {
  const auto gate = root() / "answer-now";
  addCountedServer("a", {"--initialize-after", gate.string()});
  addCountedServer("b");
  auto router = startRouter();

  const std::int64_t one = router->sendRequest(kHarvest, named("a"));
  ASSERT_TRUE(eventually([&] { return started("a") == 1; }));
  const std::int64_t every = router->sendRequest(kHarvest, AnyCodable::object());
  // Another request is answered meanwhile, so the harvest of every server has been read.
  EXPECT_TRUE(router->request("tools/list").contains("result"));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(started("a"), 1u) << "no second child of a while the first runs";

  writeText(gate, "");
  EXPECT_EQ(outcomes(router->waitForResponse(one)), std::vector<std::string>{"a 4 ok"});
  EXPECT_EQ(outcomes(router->waitForResponse(every)),
            (std::vector<std::string>{"a 4 ok", "b 4 ok"}));
  EXPECT_EQ(started("a"), 2u);
  EXPECT_EQ(router->finish(), 0);
}

// A server that never answers its handshake holds its harvest only until the time limit: the
// result names the server and the time waited, and its child is stopped.
TEST_F(RouterHarvestRequest, AHarvestEndsAtTheTimeLimitAndStopsItsChild) {
  addCountedServer("hang", {"--hang-initialize"});
  auto router = startRouter({}, {{"VARNO_HARVEST_TIME_LIMIT_MS", "1500"}});

  const AnyCodable timedOut = AnyCodable::array(
      {{{"server", "hang"},
        {"toolCount", 0},
        {"ok", false},
        {"error", "Harvest error: MCP timeout: Harvest of \"hang\" timed out after 1500ms"}}});
  EXPECT_EQ(router->request(kHarvest, named("hang"))["result"]["results"], timedOut);
  EXPECT_EQ(router->request(kHarvest, AnyCodable::object())["result"]["results"], timedOut);
  const std::vector<pid_t> hung = children("hang");
  EXPECT_EQ(hung.size(), 2u);
  for (const pid_t pid : hung) EXPECT_TRUE(eventually([&] { return processGone(pid); })) << pid;
  EXPECT_EQ(router->finish(), 0);
}

}  // namespace
}  // namespace varno::testing
