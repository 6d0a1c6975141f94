#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QuorlMCPOps/RouterIdentity.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "RouterTestFixture.hpp"
#include "VarnoTestSupport/FakeVaultBroker.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"

// How a remote server that refuses or ends is told to the agent, the log and the store, and
// that a value the router filled into its url never shows in any of them.
namespace varno::testing {
namespace {

const std::string kFilledSecret = "s3cr3t-filled-value";
const std::string kEnvironmentSecret = "env-s3cr3t-value";

// How the stand-in server behaves.
enum class RemoteBehaviour {
  status401,
  status403,
  status500,
  refusalRepeatsTheKey,  // refuses initialize, naming the key it was sent
  streamEndsAfterEndpoint,
  stream401,
};

// A loopback remote: the streamable kind answers every POST with its status, or refuses the
// handshake in words that repeat the api_key it was sent; the older-SSE kind
// names its endpoint on the stream and ends it (or refuses the stream with 401), and accepts
// every POST.
class StandInRemote {
 public:
  explicit StandInRemote(RemoteBehaviour behaviour) {
    int status = 500;
    if (behaviour == RemoteBehaviour::status401) status = 401;
    if (behaviour == RemoteBehaviour::status403) status = 403;
    server_.server().Post("/mcp", [this, status, behaviour](const httplib::Request& request,
                                                            httplib::Response& reply) {
      server_.record(request);
      if (behaviour == RemoteBehaviour::refusalRepeatsTheKey) {
        const AnyCodable message = parseJson(request.body);
        const AnyCodable error{{"code", -32001},
                               {"message", "invalid api_key " + request.get_param_value("api_key")},
                               {"data", {{"key", request.get_param_value("api_key")}}}};
        reply.set_content(
            compactJson({{"jsonrpc", "2.0"}, {"id", message["id"]}, {"error", error}}),
            "application/json");
        return;
      }
      reply.status = status;
      reply.set_content("{\"error\":\"no\"}", "application/json");
    });
    if (behaviour == RemoteBehaviour::stream401) {
      server_.reply("/sse", LoopbackServer::Reply{401, "unauthorized", "text/plain"});
    } else {
      server_.reply("/sse", LoopbackServer::Reply{200, "event: endpoint\ndata: /messages\n\n",
                                                  "text/event-stream"});
    }
    server_.server().Post("/messages",
                          [this](const httplib::Request& request, httplib::Response& reply) {
                            server_.record(request);
                            reply.status = 202;
                          });
  }
  LoopbackServer& loopback() { return server_; }

 private:
  LoopbackServer server_;
};

bool speaksOlderSse(RemoteBehaviour behaviour) {
  return behaviour == RemoteBehaviour::streamEndsAfterEndpoint ||
         behaviour == RemoteBehaviour::stream401;
}

class RouterRemoteEndTexts : public RouterTestFixture {
 protected:
  RouterRemoteEndTexts()
      : broker_(store() / "vault-broker.sock", [](const AnyCodable&) -> std::optional<std::string> {
          return compactJson({{"status", "ok"}, {"value", kFilledSecret}});
        }) {}

  void addRemote(const std::string& name, const std::string& url, bool sse) const {
    ServerEntry entry;
    entry.url = url;
    if (sse) entry.type = "sse";
    storeManager().addServer(name, entry);
  }

  std::string storedFailures() const {
    const auto file = store() / "mcp" / "discovery_state.json";
    return std::filesystem::exists(file) ? readText(file) : std::string();
  }

  FakeVaultBroker broker_;
};

// An older-SSE server whose stream names its endpoint and then ends, or refuses the stream with
// 401, fails saying so, every time; a 401 is a credential to fix, not a failure.
TEST_F(RouterRemoteEndTexts, AnOlderServerThatEndsOrRefusesItsStreamSaysSo) {
  struct Case {
    RemoteBehaviour behaviour;
    std::string expected;  // after the stream's URL
    std::string state;
  };
  const std::vector<Case> cases = {
      {RemoteBehaviour::streamEndsAfterEndpoint, "old closed its event stream (", "FAILED"},
      {RemoteBehaviour::stream401, "HTTP 401 from old (", "NEEDS_AUTH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    StandInRemote remote(c.behaviour);
    const std::string url = remote.loopback().url("/sse");
    storeManager().removeServer("old");
    addRemote("old", url, true);
    storeManager().writeToolSchemas("old", {ToolDefinition{"ping", "Ping", std::nullopt}});
    auto router = startRouter();
    for (int call = 0; call < 5; ++call) {
      const auto [code, message] =
          errorOf(router->callTool("execute_tool", AnyCodable{{"name", "old__ping"}}));
      EXPECT_EQ(code, -32603);
      EXPECT_NE(message.find("MCP connection failed: " + (c.behaviour == RemoteBehaviour::stream401
                                                              ? "HTTP 401 from old (" + url + ")"
                                                              : c.expected + url + ")")),
                std::string::npos)
          << "call " << call << ": " << message;
      EXPECT_EQ(message.find("Subprocess"), std::string::npos) << message;
    }
    EXPECT_EQ(router->finish(), 0);
    const AnyCodable stored = parseJson(storedFailures());
    EXPECT_EQ(stored["old"]["state"], c.state) << stored.dump();

    auto later = startRouter();
    const std::string listing = resultText(later->callTool("list_servers"));
    EXPECT_NE(listing.find(c.state), std::string::npos) << listing;
    EXPECT_EQ(later->finish(), 0);
  }
}

// A value the router filled into a url, from the vault or from its environment, never shows in
// any text that may name the url: the answers of a call and of use_server, the harvest note, the
// log, the stored failure and a later session's listing. They name the url as written.
TEST_F(RouterRemoteEndTexts, NoTextCarriesAValueFilledIntoTheUrl) {
  struct Case {
    std::string label;
    RemoteBehaviour behaviour;
    std::string reference;  // what the url's query holds
    std::string secret;     // what the router fills in
  };
  const std::vector<Case> cases = {
      {"401", RemoteBehaviour::status401, "${vault:K}", kFilledSecret},
      {"403", RemoteBehaviour::status403, "${vault:K}", kFilledSecret},
      {"500", RemoteBehaviour::status500, "${vault:K}", kFilledSecret},
      {"refusal repeating the key", RemoteBehaviour::refusalRepeatsTheKey, "${vault:K}",
       kFilledSecret},
      {"stream ends", RemoteBehaviour::streamEndsAfterEndpoint, "${vault:K}", kFilledSecret},
      {"stream 401", RemoteBehaviour::stream401, "${vault:K}", kFilledSecret},
      {"environment 401", RemoteBehaviour::status401, "${env:NOTES_KEY}", kEnvironmentSecret},
      {"environment stream ends", RemoteBehaviour::streamEndsAfterEndpoint, "${env:NOTES_KEY}",
       kEnvironmentSecret},
  };
  const EnvironmentChanges environment{{"NOTES_KEY", kEnvironmentSecret}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StandInRemote remote(c.behaviour);
    const std::string written =
        remote.loopback().url(speaksOlderSse(c.behaviour) ? "/sse" : "/mcp") +
        "?api_key=" + c.reference;
    storeManager().removeServer("notes");
    std::filesystem::remove(store() / "mcp" / "discovery_state.json");
    addRemote("notes", written, speaksOlderSse(c.behaviour));

    std::vector<std::pair<std::string, std::string>> texts;
    {
      auto router = startRouter({}, environment);
      texts.emplace_back(
          "tool error",
          router->callTool("execute_tool", AnyCodable{{"name", "notes__ping"}}).dump());
      texts.emplace_back("use_server",
                         router->callTool("use_server", AnyCodable{{"name", "notes"}}).dump());
      texts.emplace_back(
          "harvest note",
          router->request(std::string(kRouterHarvestMethod), AnyCodable{{"name", "notes"}}).dump());
      EXPECT_EQ(router->finish(), 0);
      texts.emplace_back("log", router->errorText());
    }
    texts.emplace_back("stored failure", storedFailures());
    {
      auto later = startRouter({}, environment);
      texts.emplace_back("later listing", resultText(later->callTool("list_servers")));
      EXPECT_EQ(later->finish(), 0);
      texts.emplace_back("later log", later->errorText());
    }

    bool filled = false;
    for (const auto& request : remote.loopback().requests()) {
      filled = filled || request.query.find("api_key=" + c.secret) != std::string::npos;
    }
    EXPECT_TRUE(filled) << "the server got the value";
    for (const auto& [where, text] : texts) {
      EXPECT_EQ(text.find(c.secret), std::string::npos) << where << ": " << text;
    }
    // The failure names the url as the store holds it.
    if (c.behaviour == RemoteBehaviour::refusalRepeatsTheKey) {
      EXPECT_NE(texts[0].second.find("invalid api_key [REDACTED]"), std::string::npos)
          << texts[0].second;
    } else {
      EXPECT_NE(texts[0].second.find(c.reference), std::string::npos) << texts[0].second;
      EXPECT_NE(texts[4].second.find(c.reference), std::string::npos) << texts[4].second;
    }
    struct stat status {};
    ASSERT_EQ(::stat((store() / "mcp" / "discovery_state.json").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
}

}  // namespace
}  // namespace varno::testing
