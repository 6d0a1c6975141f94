#include <gtest/gtest.h>

#include "RouterTestFixture.hpp"

namespace varno::testing {
namespace {

// Each child gets only its own variables: what the store names for other servers (a remote's
// bearer token in a header, another server's url, env reference or pass-through list) stays
// out of a child that does not name it; what no server names passes as before.
class RouterChildEnvironment : public RouterTestFixture {
 protected:
  // The value the plain server's child sees for `variable`, in a new session.
  std::string seenByPlain(const std::string& variable) const {
    auto router = startRouter({}, {{"PEER_BEARER", "peer-bearer-value"},
                                   {"PEER_URL_PORT", "18999"},
                                   {"PEER_PASS", "peer-pass-value"},
                                   {"PEER_ENV", "peer-env-value"},
                                   {"NOBODY_NAMES_ME", "free-value"}});
    const AnyCodable answer = router->callTool(
        "execute_tool", AnyCodable{{"name", "plain__env"}, {"arguments", {{"name", variable}}}});
    EXPECT_EQ(router->finish(), 0);
    return resultText(answer);
  }

  void setPlainPassThrough(std::vector<std::string> names) const {
    storeManager().updateRouterConfig([&](RouterConfig& config) {
      config.mcpServers.at("plain").envVars = names;
      return true;
    });
  }
};

TEST_F(RouterChildEnvironment, AChildGetsOnlyTheVariablesItNamesOrNobodyNames) {
  ServerEntry remote;
  remote.url = "http://127.0.0.1:${env:PEER_URL_PORT}/mcp";
  remote.headers =
      std::map<std::string, std::string>{{"Authorization", "Bearer ${env:PEER_BEARER}"}};
  storeManager().addServer("remote", remote);
  ServerEntry other;
  other.command = "varno-no-such-program";
  other.env = std::map<std::string, std::string>{{"TOKEN", "${env:PEER_ENV:-none}"}};
  // A pass-through list copied from a client's file may name what every program needs.
  other.envVars = std::vector<std::string>{"PEER_PASS", "PATH", "HOME"};
  storeManager().addServer("other", other);
  addFakeServer("plain", {"--extra-tool", "env"});

  struct Case {
    const char* variable;
    const char* seen;
  };
  for (const Case& c :
       {Case{"PEER_BEARER", "unset"}, Case{"PEER_URL_PORT", "unset"}, Case{"PEER_PASS", "unset"},
        Case{"PEER_ENV", "unset"}, Case{"NOBODY_NAMES_ME", "free-value"}}) {
    SCOPED_TRACE(c.variable);
    EXPECT_EQ(seenByPlain(c.variable), c.seen);
  }
  for (const char* basic : {"PATH", "HOME"}) {
    SCOPED_TRACE(basic);
    EXPECT_NE(seenByPlain(basic), "unset");
  }

  // Named in its own pass-through list, it is the child's too; the others still are not.
  setPlainPassThrough({"PEER_BEARER"});
  EXPECT_EQ(seenByPlain("PEER_BEARER"), "peer-bearer-value");
  EXPECT_EQ(seenByPlain("PEER_PASS"), "unset");
}

}  // namespace
}  // namespace varno::testing
