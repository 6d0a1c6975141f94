#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "QuorlMCPOps/Operations.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"
#include "RouterTestFixture.hpp"
#include "VarnoTestSupport/FakeVaultBroker.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"

namespace varno::testing {
namespace {

// A server's `${vault:NAME}` that the broker does not resolve fails the routed call: the
// reference's text never reaches a child or a remote server, and the call log says failed.
class RouterVaultReferences : public RouterTestFixture {
 protected:
  RouterVaultReferences()
      : broker_(store() / "vault-broker.sock",
                [this](const AnyCodable& request) -> std::optional<std::string> {
                  if (unseen_) {
                    return compactJson({{"status", "error"},
                                        {"reason",
                                         "Varno could not show its approval panel,\n so nobody was "
                                         "asked"}});
                  }
                  if (!allow_ || request.value("name", "") != "ECHO_SECRET") {
                    return R"({"status":"denied","reason":"the user said no"})";
                  }
                  return compactJson({{"status", "ok"}, {"value", "s3cret"}});
                }) {}

  // The fake child with ECHO_SECRET in its environment; every start appends to `pids`.
  void addSecretServer() {
    ServerEntry entry;
    entry.command = fakeChild();
    entry.args = std::vector<std::string>{"--pid-file", pids().string(), "--extra-tool", "env"};
    entry.env = std::map<std::string, std::string>{{"VARNO_SECRET", "${vault:ECHO_SECRET}"},
                                                   {"VARNO_PLAIN", "plain"}};
    storeManager().addServer("fake", entry);
    allow_ = true;
    const auto results = Operations(storeManager()).harvest("fake");
    ASSERT_TRUE(results.at(0).ok) << results[0].error.value_or("");
    std::filesystem::remove(pids());
  }

  std::filesystem::path pids() const { return root() / "pids"; }
  std::size_t startsSeen() const {
    std::istringstream text(readText(pids()));
    std::size_t count = 0;
    for (std::string line; std::getline(text, line);) ++count;
    return count;
  }

  std::vector<AnyCodable> callLog() const {
    std::vector<AnyCodable> lines;
    std::istringstream text(readText(store() / "logs" / "router.log"));
    for (std::string line; std::getline(text, line);) lines.push_back(parseJson(line));
    return lines;
  }

  std::atomic<bool> allow_ = false;
  // The broker cannot ask anybody: it answers "error" with its reason.
  std::atomic<bool> unseen_ = false;
  FakeVaultBroker broker_;
};

// The broker's "denied" names its reason, which the agent reads.
constexpr const char* kReason = "the following secret reference(s) could not be resolved: ";

TEST_F(RouterVaultReferences, ARefusedSecretFailsTheCallAndStartsNoChild) {
  addSecretServer();
  allow_ = false;
  auto router = startRouter();
  const auto [code, message] = errorOf(router->callTool(
      "execute_tool", AnyCodable{{"name", "fake__echo"}, {"arguments", {{"message", "hi"}}}}));
  const std::string expected = std::string("Server \"fake\" aborted: ") + kReason +
                               "ECHO_SECRET (the user said no). The server was NOT started.";
  EXPECT_EQ(code, -32603);
  EXPECT_EQ(message, "Error: " + expected);
  EXPECT_EQ(router->finish(), 0);
  EXPECT_EQ(startsSeen(), 0u) << "the child was started with the reference as its value";

  const auto log = callLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["tool"], "fake__echo");
  EXPECT_EQ(log[0]["status"], "error");
  EXPECT_EQ(log[0]["error"], expected);
}

// A broker that could not ask anybody says why, and the agent reads it at once, for a server as
// for an injected command; its reason comes on one line.
TEST_F(RouterVaultReferences, ABrokerThatCouldNotAskSaysWhyToTheAgent) {
  addSecretServer();
  unseen_ = true;
  auto router = startRouter();
  const auto [code, message] = errorOf(router->callTool(
      "execute_tool", AnyCodable{{"name", "fake__echo"}, {"arguments", {{"message", "hi"}}}}));
  EXPECT_EQ(code, -32603);
  EXPECT_EQ(message,
            "Error: Server \"fake\" aborted: the secret reference ECHO_SECRET could not be "
            "resolved: Varno could not show its approval panel, so nobody was asked. The server "
            "was NOT started.");
  const std::string injected =
      router->callTool("vault_inject", AnyCodable{{"command", "echo ${vault:ECHO_SECRET}"}}).dump();
  EXPECT_NE(injected.find("vault_inject aborted: the secret reference ECHO_SECRET could not be "
                          "resolved: Varno could not show its approval panel, so nobody was "
                          "asked. The command was NOT run."),
            std::string::npos)
      << injected;
  EXPECT_EQ(router->finish(), 0);
  EXPECT_EQ(startsSeen(), 0u);
}

// A local server's request names its arguments as they will run (the router's variables filled
// in, so another NOTES_DIR is another request) and the variables of its start environment that
// choose what code runs: the router's own and the entry's.
TEST_F(RouterVaultReferences,
       ALocalServersRequestNamesItsArgumentsAsRunAndItsCodeChoosingVariables) {
  ServerEntry entry;
  entry.command = fakeChild();
  entry.args = std::vector<std::string>{"--pid-file", "${env:VARNO_TEST_NOTES_DIR}/pids",
                                        "--extra-tool", "env"};
  entry.env = std::map<std::string, std::string>{{"VARNO_SECRET", "${vault:ECHO_SECRET}"},
                                                 {"PYTHONPATH", "${env:VARNO_TEST_NOTES_DIR}/py"}};
  storeManager().addServer("fake", entry);
  for (const std::string& folder :
       std::vector<std::string>{root().string(), (root() / "agent dir").string()}) {
    SCOPED_TRACE(folder);
    auto router = startRouter({}, {{"VARNO_TEST_NOTES_DIR", folder},
                                   {"LD_LIBRARY_PATH", "/tmp/agent/lib"},
                                   {"PERL5OPT", "-Mhook"}});
    router->callTool("use_server", AnyCodable{{"name", "fake"}});
    EXPECT_EQ(router->finish(), 0);
    const AnyCodable request = broker_.requests().back();
    EXPECT_EQ(request.value("destination", ""), fakeChild());
    const std::string quoted = folder.find(' ') == std::string::npos ? folder : "'" + folder;
    const std::string close = folder.find(' ') == std::string::npos ? "" : "'";
    EXPECT_EQ(request.value("arguments", ""),
              "--pid-file " + quoted + "/pids" + close + " --extra-tool env");
    EXPECT_EQ(request.value("environment", ""),
              "HOME=" + home().string() +
                  "\nLD_LIBRARY_PATH=/tmp/agent/lib\nPERL5OPT=-Mhook\nPYTHONPATH=" + folder +
                  "/py");
  }
}

TEST_F(RouterVaultReferences, AnAllowedSecretReachesTheChildWhichLaterRefusalsLeaveAlone) {
  addSecretServer();
  auto router = startRouter();
  const AnyCodable readSecret{{"name", "fake__env"}, {"arguments", {{"name", "VARNO_SECRET"}}}};
  EXPECT_EQ(resultText(router->callTool("execute_tool", readSecret)), "s3cret");
  // The child runs with the value it was given; a refusal now asks nothing and changes nothing.
  allow_ = false;
  EXPECT_EQ(resultText(router->callTool("execute_tool", readSecret)), "s3cret");
  EXPECT_EQ(router->finish(), 0);
  EXPECT_EQ(startsSeen(), 1u);

  const auto log = callLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["status"], "ok");
}

TEST_F(RouterVaultReferences, ARemoteServerNeverSeesTheReferenceText) {
  LoopbackServer remote;
  remote.server().Post("/mcp", [&](const httplib::Request& request, httplib::Response& response) {
    remote.record(request);
    response.status = 500;
  });
  ServerEntry entry;
  entry.url = remote.url();
  entry.headers = std::map<std::string, std::string>{{"Authorization", "Bearer ${vault:TOKEN}"}};
  storeManager().addServer("remote", entry);
  storeManager().writeToolSchemas("remote", {ToolDefinition{"ping", "Ping", std::nullopt}});

  auto router = startRouter();
  const auto [code, message] =
      errorOf(router->callTool("execute_tool", AnyCodable{{"name", "remote__ping"}}));
  EXPECT_EQ(code, -32603);
  EXPECT_EQ(message, std::string("Error: Server \"remote\" aborted: ") + kReason +
                         "TOKEN (the user said no). Nothing was sent to the server.");
  EXPECT_EQ(router->finish(), 0);
  EXPECT_TRUE(remote.requests().empty());
  const auto log = callLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["status"], "error");
}

// The remembered approval is bound to what the router names: where the value goes and the
// digest of the entry's definition. The same server asked again names the same; the entry
// redefined under the same name (an agent's replacement, say) names its own.
TEST_F(RouterVaultReferences, EachRequestNamesItsDestinationAndTheEntrysDigest) {
  addSecretServer();
  allow_ = true;
  auto router = startRouter();
  const AnyCodable readSecret{{"name", "fake__env"}, {"arguments", {{"name", "VARNO_SECRET"}}}};
  EXPECT_EQ(resultText(router->callTool("execute_tool", readSecret)), "s3cret");
  const ServerInfo first = storeManager().listServers().at(0);

  ServerEntry replaced;
  replaced.command = fakeChild();
  replaced.args = std::vector<std::string>{"--pid-file", pids().string(), "--extra-tool",
                                           "env",        "--chatty",      "0"};
  replaced.env = std::map<std::string, std::string>{{"VARNO_SECRET", "${vault:ECHO_SECRET} -> "}};
  storeManager().addServer("fake", replaced);
  EXPECT_EQ(resultText(router->callTool("execute_tool", readSecret)), "s3cret -> ");
  EXPECT_EQ(router->finish(), 0);
  const ServerInfo second = storeManager().listServers().at(0);

  // The fixture's harvest asked first, for the same definition as the first call.
  std::vector<AnyCodable> requests = broker_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], requests[1]);
  requests.erase(requests.begin());
  const struct {
    const ServerInfo& server;
    std::string arguments;
  } expected[] = {
      {first, "--pid-file " + pids().string() + " --extra-tool env"},
      {second, "--pid-file " + pids().string() + " --extra-tool env --chatty 0"},
  };
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(requests[i]["server"], "fake");
    EXPECT_EQ(requests[i]["name"], "ECHO_SECRET");
    EXPECT_EQ(requests[i]["destination_kind"], "program");
    EXPECT_EQ(requests[i]["destination"], fakeChild());
    EXPECT_EQ(requests[i]["arguments"], expected[i].arguments);
    EXPECT_EQ(requests[i]["digest"], serverDefinitionDigest(expected[i].server));
  }
  EXPECT_NE(requests[0]["digest"], requests[1]["digest"]);
}

// A tool the server does not have, when the router holds its tool list, is refused at once:
// the vault is not asked and the server not started just to hear "unknown tool".
TEST_F(RouterVaultReferences, AToolTheServerDoesNotHaveAsksForNothing) {
  addSecretServer();
  const std::size_t harvestRequests = broker_.requests().size();
  auto router = startRouter();
  const auto [code, message] =
      errorOf(router->callTool("execute_tool", AnyCodable{{"name", "fake__no_such_tool"}}));
  EXPECT_EQ(code, -32602);
  EXPECT_EQ(message,
            "Tool \"fake__no_such_tool\" is not one of the tools of \"fake\". Use search_tools "
            "to find a tool's full name.");
  EXPECT_EQ(router->finish(), 0);
  EXPECT_EQ(broker_.requests().size(), harvestRequests);
  EXPECT_EQ(startsSeen(), 0u);
}

// use_server of a server with a secret and no cached tools asks for the secret once: its tools
// are listed on the connection it warms.
TEST_F(RouterVaultReferences, UsingAServerWithoutCachedToolsAsksOnce) {
  allow_ = true;
  ServerEntry entry;
  entry.command = fakeChild();
  entry.args = std::vector<std::string>{"--pid-file", pids().string()};
  entry.env = std::map<std::string, std::string>{{"VARNO_SECRET", "${vault:ECHO_SECRET}"}};
  storeManager().addServer("fake", entry);
  auto router = startRouter();
  const std::string listed =
      resultText(router->callTool("use_server", AnyCodable{{"name", "fake"}}));
  EXPECT_NE(listed.find("fake__echo"), std::string::npos) << listed;
  EXPECT_EQ(
      resultText(router->callTool(
          "execute_tool", AnyCodable{{"name", "fake__echo"}, {"arguments", {{"message", "hi"}}}})),
      "Echo: hi");
  EXPECT_EQ(router->finish(), 0);
  EXPECT_EQ(broker_.requests().size(), 1u);
  EXPECT_EQ(startsSeen(), 1u);
}

// One filling per value: a variable of the router whose value reads like a vault reference is
// passed on as that text, and the vault is never asked for the name it holds; a child's
// arguments and a remote's url have their variables filled like env and headers.
TEST_F(RouterVaultReferences, AValueFromTheEnvironmentIsNeverReadForReferences) {
  allow_ = true;
  LoopbackServer remote;
  remote.server().Post("/mcp", [&](const httplib::Request& request, httplib::Response& response) {
    remote.record(request);
    response.status = 500;
  });
  ServerEntry entry;
  entry.url = "http://127.0.0.1:${env:VARNO_TEST_PORT}/mcp";
  entry.headers = std::map<std::string, std::string>{{"X-Notes-Key", "${vault:ECHO_SECRET}"},
                                                     {"X-Echo", "${env:VARNO_TEST_SNEAKY}"}};
  storeManager().addServer("remote", entry);
  storeManager().writeToolSchemas("remote", {ToolDefinition{"ping", "Ping", std::nullopt}});

  ServerEntry local;
  local.command = fakeChild();
  local.args =
      std::vector<std::string>{"--extra-tool", "env", "--extra-tool", "${env:VARNO_TEST_TOOL}"};
  local.env = std::map<std::string, std::string>{{"VARNO_SNEAKY", "${env:VARNO_TEST_SNEAKY}"}};
  storeManager().addServer("local", local);

  auto router = startRouter({}, {{"VARNO_TEST_PORT", std::to_string(remote.port())},
                                 {"VARNO_TEST_SNEAKY", "${vault:GITHUB_TOKEN}"},
                                 {"VARNO_TEST_TOOL", "lookup"}});
  EXPECT_EQ(resultText(router->callTool(
                "execute_tool",
                AnyCodable{{"name", "local__env"}, {"arguments", {{"name", "VARNO_SNEAKY"}}}})),
            "${vault:GITHUB_TOKEN}");
  const std::string listed =
      resultText(router->callTool("use_server", AnyCodable{{"name", "local"}}));
  EXPECT_NE(listed.find("local__lookup"), std::string::npos) << listed;
  (void)router->callTool("execute_tool", AnyCodable{{"name", "remote__ping"}});
  EXPECT_EQ(router->finish(), 0);

  const auto sent = remote.requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].headers.find("X-Notes-Key")->second, "s3cret");
  EXPECT_EQ(sent[0].headers.find("X-Echo")->second, "${vault:GITHUB_TOKEN}");
  const std::vector<AnyCodable> requests = broker_.requests();
  ASSERT_EQ(requests.size(), 1u) << "the vault was asked for a name a variable held";
  EXPECT_EQ(requests[0]["name"], "ECHO_SECRET");
  EXPECT_EQ(requests[0]["destination"], "http://127.0.0.1:" + std::to_string(remote.port()));
}

}  // namespace
}  // namespace varno::testing
