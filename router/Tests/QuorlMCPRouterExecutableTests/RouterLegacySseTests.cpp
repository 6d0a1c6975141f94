#include <gtest/gtest.h>

#include "RouterTestFixture.hpp"
#include "VarnoTestSupport/JsonFields.hpp"
#include "VarnoTestSupport/LegacySseServer.hpp"

namespace varno::testing {
namespace {

class RouterLegacySse : public RouterTestFixture {};

// An entry imported from a client as "type": "sse" is an older server: the router opens its
// event stream and posts to the endpoint the stream names, instead of posting to the stream's
// URL (which such a server answers with 404).
TEST_F(RouterLegacySse, AnAgentCallsAToolOfAnOlderServer) {
  LegacySseServer server;
  ServerEntry entry;
  entry.url = server.url();
  entry.type = "sse";
  entry.headers =
      std::map<std::string, std::string>{{"Authorization", "Bearer ${env:PEER_BEARER}"}};
  storeManager().addServer("old", entry);

  auto router = startRouter({}, EnvironmentChanges{{"PEER_BEARER", std::string("peer-token")}});
  const auto answer =
      router->callTool("execute_tool", AnyCodable{{"name", "old__ping"}, {"arguments", {}}});
  EXPECT_EQ(field(element(field(field(answer, "result"), "content"), 0), "text"), "pong")
      << answer.dump();
  EXPECT_EQ(router->finish(), 0);

  const auto requests = server.loopback().requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/sse");
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method + " " + requests[i].path, "POST /messages") << i;
  }
  for (const auto& request : requests) {
    EXPECT_EQ(headerValue(request.headers, "Authorization"), "Bearer peer-token");
  }
  EXPECT_EQ(router->errorText().find("peer-token"), std::string::npos) << "never logged";
}

// A stream that ends right after the handshake (a restart, a proxy cutting the long-lived GET)
// ends that connection only: the call that met it is told so, naming the closed stream, and the
// next call connects anew instead of failing until the idle time has passed.
TEST_F(RouterLegacySse, AStreamThatEndsAfterTheHandshakeIsNotHandedOutAgain) {
  LegacySseServer server;
  server.endStreamAfterAnswering("initialize");
  ServerEntry entry;
  entry.url = server.url();
  entry.type = "sse";
  storeManager().addServer("old", entry);

  auto router = startRouter();
  const auto call = [&] {
    return router->callTool("execute_tool", AnyCodable{{"name", "old__ping"}, {"arguments", {}}});
  };
  const AnyCodable first = call();
  const std::string failure = first.dump();
  EXPECT_NE(failure.find("old closed its event stream (" + server.url() + ")"), std::string::npos)
      << failure;
  EXPECT_EQ(failure.find("Subprocess"), std::string::npos) << failure;
  const AnyCodable second = call();
  EXPECT_EQ(field(element(field(field(second, "result"), "content"), 0), "text"), "pong")
      << second.dump();
  EXPECT_EQ(router->finish(), 0);

  std::size_t streams = 0;
  for (const auto& request : server.loopback().requests()) streams += request.method == "GET";
  EXPECT_EQ(streams, 2u) << "one stream for each connection";
}

}  // namespace
}  // namespace varno::testing
