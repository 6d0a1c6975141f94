#include <gtest/gtest.h>

#include "RouterTestFixture.hpp"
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
  EXPECT_EQ(answer["result"]["content"][0]["text"], "pong") << answer.dump();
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

}  // namespace
}  // namespace varno::testing
