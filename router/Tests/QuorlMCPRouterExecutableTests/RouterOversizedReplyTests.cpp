#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "QuorlMCPOps/Operations.hpp"
#include "QuorlMCPOps/RouterIdentity.hpp"
#include "RouterTestFixture.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"

// A local server's message past the line limit (16 MiB) is dropped by the router's reader; the
// request it answered still gets an answer, at once, that names the limit, and a tool listing
// that did not come is a failure, never a server without tools.
namespace varno::testing {
namespace {

constexpr std::size_t kMebibyte = 1024 * 1024;
constexpr std::size_t kPastTheLineLimit = 17 * kMebibyte;
// Tens of megabytes through a child and the router, under the sanitizers on a busy machine: a
// bound only, generous. Before the fix these requests waited out the whole bound.
constexpr std::chrono::seconds kOversizedReplyWait{180};
constexpr const char* kLineLimitWords = "larger than 16 MiB";

class RouterOversizedReplies : public RouterTestFixture {
 protected:
  // A local server whose replies can be of any size (HostileChild/hostile_child.py).
  void addHostileServer(const std::string& name, std::vector<std::string> options = {},
                        bool toolsKnown = true) const {
    ServerEntry entry;
    entry.command = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::vector<std::string> args{
        (std::filesystem::path(VARNO_SOURCE_DIR) /
         "router/Tests/QuorlMCPRouterExecutableTests/HostileChild/hostile_child.py")
            .string()};
    args.insert(args.end(), options.begin(), options.end());
    entry.args = std::move(args);
    storeManager().addServer(name, entry);
    if (!toolsKnown) return;
    std::vector<ToolDefinition> tools;
    for (const char* tool : {"echo", "big_error", "big_result", "echo_back", "late_id", "never"}) {
      tools.push_back(ToolDefinition{tool, tool, std::nullopt});
    }
    storeManager().writeToolSchemas(name, tools);
  }

  // A router whose own limits on a tool listing and a harvest are as long as this suite waits:
  // its 10 seconds for a listing end one that takes longer on a busy machine before its message
  // past the limit has been read.
  std::unique_ptr<McpTestProcess> startPatientRouter() const {
    const std::string limit = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(kOversizedReplyWait).count());
    return startRouter(
        {}, {{"VARNO_TOOL_LISTING_LIMIT_MS", limit}, {"VARNO_HARVEST_TIME_LIMIT_MS", limit}});
  }

  static AnyCodable call(McpTestProcess& router, const std::string& tool,
                         AnyCodable arguments = AnyCodable::object()) {
    return router.callTool("execute_tool",
                           AnyCodable{{"name", "big__" + tool}, {"arguments", arguments}},
                           kOversizedReplyWait);
  }
};

TEST_F(RouterOversizedReplies, AMessagePastTheLimitEndsTheRequestItAnswersNamingTheLimit) {
  struct Case {
    std::string label;
    std::vector<std::string> serverOptions;
    std::string tool;
    AnyCodable arguments;
    std::string expected;  // in the error's message
  };
  const std::vector<Case> cases = {
      {"tool result",
       {},
       "big_result",
       {{"bytes", kPastTheLineLimit}},
       "big sent a reply larger than 16 MiB"},
      {"call error",
       {},
       "big_error",
       {{"bytes", kPastTheLineLimit}},
       "big sent a reply larger than 16 MiB"},
      {"call error of 64 MB",
       {},
       "big_error",
       {{"bytes", 64 * kMebibyte}},
       "big sent a reply larger than 16 MiB"},
      {"the agent's own argument echoed",
       {},
       "echo_back",
       {{"text", std::string(kPastTheLineLimit, 'a')}},
       "big sent a reply larger than 16 MiB"},
      {"its id after the text",
       {},
       "late_id",
       {{"bytes", kPastTheLineLimit}},
       "big sent a message larger than 16 MiB that does not say early enough which request it "
       "answers"},
      {"initialize error",
       {"--initialize-error-bytes", std::to_string(kPastTheLineLimit)},
       "echo",
       AnyCodable::object(),
       "big sent a reply larger than 16 MiB"},
      {"initialize error of 64 MB",
       {"--initialize-error-bytes", std::to_string(64 * kMebibyte)},
       "echo",
       AnyCodable::object(),
       "big sent a reply larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    storeManager().removeServer("big");
    addHostileServer("big", c.serverOptions);
    auto router = startPatientRouter();
    const auto [code, message] = errorOf(call(*router, c.tool, c.arguments));
    EXPECT_NE(message.find(c.expected), std::string::npos) << message.substr(0, 300);
    EXPECT_LT(message.size(), 4096u);
    // The server's next request is answered as ever (a server that cannot start says so again).
    const AnyCodable next = call(*router, "echo");
    if (c.serverOptions.empty()) {
      EXPECT_EQ(resultText(next), "echo");
    } else {
      EXPECT_NE(errorOf(next).second.find(kLineLimitWords), std::string::npos) << next.dump();
    }
    EXPECT_EQ(router->finish(), 0);
  }
}

// A message whose start does not say which request it answers could be the answer to any of
// them: every request waiting on the server ends, none waits forever.
TEST_F(RouterOversizedReplies, AMessageThatDoesNotSayWhichRequestItAnswersEndsEveryWaitingOne) {
  addHostileServer("big");
  auto router = startPatientRouter();
  EXPECT_EQ(resultText(call(*router, "echo")), "echo");
  const std::int64_t waiting = router->sendCall("execute_tool", AnyCodable{{"name", "big__never"}});
  const auto [code, message] = errorOf(call(*router, "late_id", {{"bytes", kPastTheLineLimit}}));
  EXPECT_NE(message.find(kLineLimitWords), std::string::npos) << message.substr(0, 300);
  const auto [waitingCode, waitingMessage] =
      errorOf(router->waitForResponse(waiting, kOversizedReplyWait));
  EXPECT_NE(waitingMessage.find(kLineLimitWords), std::string::npos) << waitingMessage;
  EXPECT_EQ(resultText(call(*router, "echo")), "echo");
  EXPECT_EQ(router->finish(), 0);
}

// A tool listing past the limit did not arrive: use_server, the harvest and the listing of
// servers all say the server failed, none that it has no tools.
TEST_F(RouterOversizedReplies, AListingPastTheLimitIsAFailureNeverZeroTools) {
  addHostileServer("big", {"--list-bytes", std::to_string(kPastTheLineLimit)}, false);
  auto router = startPatientRouter();
  const AnyCodable used =
      router->callTool("use_server", AnyCodable{{"name", "big"}}, kOversizedReplyWait);
  ASSERT_TRUE(used.contains("error")) << used.dump().substr(0, 300);
  EXPECT_NE(errorOf(used).second.find("big sent a reply larger than 16 MiB"), std::string::npos)
      << used.dump();

  const std::string listing = resultText(router->callTool("list_servers"));
  EXPECT_NE(listing.find("**big** [FAILED]"), std::string::npos) << listing;
  EXPECT_NE(listing.find(kLineLimitWords), std::string::npos) << listing;

  const AnyCodable harvest = router->request(std::string(kRouterHarvestMethod),
                                             AnyCodable{{"name", "big"}}, kOversizedReplyWait);
  EXPECT_NE(harvest.dump().find("Harvest error: "), std::string::npos) << harvest.dump();
  EXPECT_NE(harvest.dump().find(kLineLimitWords), std::string::npos) << harvest.dump();
  EXPECT_EQ(router->finish(), 0);

  // The harvest an application or the management server runs, in process.
  const auto results = Operations(storeManager()).harvest("big", std::chrono::seconds(120));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].ok);
  EXPECT_NE(results[0].error.value_or("").find(kLineLimitWords), std::string::npos)
      << results[0].error.value_or("");

  auto later = startPatientRouter();
  const std::string laterListing = resultText(later->callTool("list_servers"));
  EXPECT_NE(laterListing.find("**big** [FAILED]"), std::string::npos) << laterListing;
  EXPECT_EQ(later->finish(), 0);
}

// A remote's listing past the limit fails at once in its transport; the listing's failure says
// so, as a local server's does, instead of that a result is missing.
TEST_F(RouterOversizedReplies, ARemotesListingPastTheLimitNamesTheLimit) {
  LoopbackServer remote;
  remote.server().Post("/mcp", [](const httplib::Request& request, httplib::Response& response) {
    const AnyCodable message = parseJson(request.body);
    if (!message.contains("id")) {
      response.status = 202;
      return;
    }
    AnyCodable result = parseJson(
        R"({"protocolVersion": "2025-03-26", "capabilities": {"tools": {}},
            "serverInfo": {"name": "stand-in", "version": "1"}})");
    if (message["method"] == "tools/list") {
      result = AnyCodable{{"tools", AnyCodable::array({AnyCodable{
                                        {"name", "echo"},
                                        {"description", std::string(kPastTheLineLimit, 'd')},
                                        {"inputSchema", AnyCodable{{"type", "object"}}}}})}};
    }
    const AnyCodable reply{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", result}};
    response.set_content(reply.dump(), "application/json");
  });
  ServerEntry entry;
  entry.url = remote.url();
  storeManager().addServer("big", entry);

  auto router = startPatientRouter();
  const AnyCodable used =
      router->callTool("use_server", AnyCodable{{"name", "big"}}, kOversizedReplyWait);
  ASSERT_TRUE(used.contains("error")) << used.dump().substr(0, 300);
  EXPECT_NE(errorOf(used).second.find(kLineLimitWords), std::string::npos) << used.dump();
  const std::string listing = resultText(router->callTool("list_servers"));
  EXPECT_NE(listing.find("**big** [FAILED]"), std::string::npos) << listing;
  EXPECT_NE(listing.find(kLineLimitWords), std::string::npos) << listing;
  EXPECT_EQ(router->finish(), 0);
}

}  // namespace
}  // namespace varno::testing
