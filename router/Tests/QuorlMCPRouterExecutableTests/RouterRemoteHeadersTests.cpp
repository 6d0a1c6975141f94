/*
 * Runs the router against a loopback HTTP server to check how ${env:NAME} references in a remote
 * entry's headers are filled from the router's environment. Each test stores the entry, starts the
 * router with the variables set or removed, calls the tool through execute_tool and finishes the
 * router. The requests the server recorded then show what went out, and the router's error text
 * what it logged.
 */
#include <gtest/gtest.h>

#include "RouterTestFixture.hpp"
#include "VarnoTestSupport/JsonFields.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"

namespace varno::testing {
namespace {

// A remote MCP server that answers the handshake and one tool, and records every request.
void serveOneTool(LoopbackServer& server) {
  server.server().Post(
      "/mcp", [&server](const httplib::Request& request, httplib::Response& response) {
        // Recorded before parsing or replying, so notifications and the handshake count too.
        server.record(request);
        const auto message = parseJson(request.body);
        // A message without an id is a notification: it gets 202 and no JSON-RPC reply.
        if (!message.contains("id")) {
          response.status = 202;
          return;
        }
        AnyCodable result;
        const std::string method = message["method"];
        if (method == "initialize") {
          result = parseJson(R"({"protocolVersion": "2025-03-26", "capabilities": {"tools": {}},
                             "serverInfo": {"name": "stand-in", "version": "1"}})");
        } else {
          result = parseJson(R"({"content": [{"type": "text", "text": "pong"}]})");
        }
        const AnyCodable reply{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", result}};
        response.set_content(reply.dump(), "application/json");
      });
}

class RouterRemoteHeaders : public RouterTestFixture {};

TEST_F(RouterRemoteHeaders, ATokenNamedByItsVariableGoesOutAsTheClientSentIt) {
  LoopbackServer server;
  serveOneTool(server);
  ServerEntry entry;
  entry.url = server.url();
  // Text around a reference is kept: with TEAM=core, "${env:TEAM}-x" goes out as "core-x".
  entry.headers = {{"Authorization", "Bearer ${env:TOK}"}, {"X-Team", "${env:TEAM}-x"}};
  storeManager().addServer("tok", entry);

  auto router = startRouter({}, {{"TOK", "s3cret"}, {"TEAM", "core"}});
  const auto answer =
      router->callTool("execute_tool", AnyCodable{{"name", "tok__ping"}, {"arguments", {}}});
  EXPECT_EQ(field(element(field(field(answer, "result"), "content"), 0), "text"), "pong")
      << answer.dump();
  EXPECT_EQ(router->finish(), 0);

  const auto requests = server.requests();
  // With no requests the loop below would pass without checking a header.
  ASSERT_FALSE(requests.empty());
  for (const auto& request : requests) {
    EXPECT_EQ(headerValue(request.headers, "Authorization"), "Bearer s3cret");
    EXPECT_EQ(headerValue(request.headers, "X-Team"), "core-x");
  }
  EXPECT_EQ(router->errorText().find("s3cret"), std::string::npos) << "never logged";
}

TEST_F(RouterRemoteHeaders, AVariableTheRouterDoesNotHaveFailsTheCallAndSendsNothing) {
  LoopbackServer server;
  serveOneTool(server);
  ServerEntry entry;
  entry.url = server.url();
  entry.headers =
      std::map<std::string, std::string>{{"Authorization", "Bearer ${env:PEER_BEARER}"}};
  storeManager().addServer("peer", entry);

  // nullopt removes the variable, so a value inherited from the shell running the tests cannot
  // fill the header.
  auto router = startRouter({}, EnvironmentChanges{{"PEER_BEARER", std::nullopt}});
  const auto answer =
      router->callTool("execute_tool", AnyCodable{{"name", "peer__ping"}, {"arguments", {}}});
  EXPECT_NE(answer.dump().find("the environment variable PEER_BEARER is not set for the router"),
            std::string::npos)
      << answer.dump();
  EXPECT_EQ(router->finish(), 0);
  // Not even an initialize arrived, since the server records that as well.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(router->errorText().find("${env:"), std::string::npos) << router->errorText();
}

}  // namespace
}  // namespace varno::testing
