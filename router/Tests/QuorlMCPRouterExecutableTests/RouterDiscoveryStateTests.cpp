#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "RouterTestFixture.hpp"

// A server's state comes from what its transport saw (a 401 or 403 answer, a challenge to
// authenticate), never from the words of its failure, which carry names, ports and paths.
namespace varno::testing {
namespace {

// Ports whose digits hold 401 or 403, as a random loopback port may.
const std::vector<int> kPortsHoldingAuthDigits = {34011, 40301, 14013, 24031, 34019,
                                                  40317, 14039, 44010, 54031, 4019};

// How the stand-in remote answers.
enum class Answer {
  status,           // every POST with the status (and a challenge when asked)
  olderStreamEnds,  // older-SSE: names its endpoint, then ends the stream
  olderStream401,   // older-SSE: refuses the stream with 401
};

// A remote MCP server on 127.0.0.1 at a port of the test's choosing (the first of `ports` that
// is free), or any free port.
class PortedRemote {
 public:
  PortedRemote(Answer answer, int status, bool challenge, const std::vector<int>& ports,
               const std::string& path) {
    server_.Post(path, [status, challenge](const httplib::Request&, httplib::Response& reply) {
      reply.status = status;
      if (challenge) {
        reply.set_header("WWW-Authenticate",
                         "Bearer resource_metadata=\"http://127.0.0.1/.well-known/x\"");
      }
      reply.set_content("{\"error\":\"no\"}", "application/json");
    });
    server_.Get(path, [answer](const httplib::Request&, httplib::Response& reply) {
      if (answer == Answer::olderStream401) {
        reply.status = 401;
        reply.set_content("unauthorized", "text/plain");
        return;
      }
      reply.set_content("event: endpoint\ndata: /messages\n\n", "text/event-stream");
    });
    server_.Post("/messages",
                 [](const httplib::Request&, httplib::Response& reply) { reply.status = 202; });
    for (const int candidate : ports) {
      if (server_.bind_to_port("127.0.0.1", candidate)) {
        port_ = candidate;
        break;
      }
    }
    if (port_ == 0) port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~PortedRemote() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

class RouterDiscoveryStates : public RouterTestFixture {
 protected:
  AnyCodable storedRecord(const std::string& name) const {
    const auto file = store() / "mcp" / "discovery_state.json";
    if (!std::filesystem::exists(file)) return AnyCodable::object();
    const AnyCodable stored = parseJson(readText(file));
    return stored.contains(name) && stored[name].is_object() ? stored[name] : AnyCodable::object();
  }

  static std::string listedState(McpTestProcess& router, const std::string& name) {
    const std::string listing = resultText(router.callTool("list_servers"));
    const std::string start = "**" + name + "** [";
    const auto at = listing.find(start);
    if (at == std::string::npos) return listing;
    const auto from = at + start.size();
    return listing.substr(from, listing.find(']', from) - from);
  }
};

TEST_F(RouterDiscoveryStates, AFailedRemoteIsNeedsAuthOnlyForARefusedCredential) {
  struct Case {
    std::string label;
    Answer answer;
    int status;
    bool challenge;
    bool portHoldsAuthDigits;
    std::string name;
    std::string path;
    std::string state;
  };
  const std::vector<Case> cases = {
      {"401", Answer::status, 401, false, false, "notes", "/mcp", "NEEDS_AUTH"},
      {"403", Answer::status, 403, false, false, "notes", "/mcp", "NEEDS_AUTH"},
      {"an OAuth challenge with 400", Answer::status, 400, true, false, "notes", "/mcp",
       "NEEDS_AUTH"},
      {"401 at a port holding 401", Answer::status, 401, false, true, "notes", "/mcp",
       "NEEDS_AUTH"},
      {"the older kind's stream refused with 401", Answer::olderStream401, 200, false, false,
       "notes", "/sse", "NEEDS_AUTH"},
      {"500", Answer::status, 500, false, false, "notes", "/mcp", "FAILED"},
      {"404", Answer::status, 404, false, false, "notes", "/mcp", "FAILED"},
      {"500 at a port holding 401 or 403", Answer::status, 500, false, true, "notes", "/mcp",
       "FAILED"},
      {"an ended stream at a port holding 401 or 403", Answer::olderStreamEnds, 200, false, true,
       "notes", "/sse", "FAILED"},
      {"500 for a server named for its key", Answer::status, 500, false, false,
       "api-key-401-unauthorized", "/mcp", "FAILED"},
      {"500 at a path holding 403", Answer::status, 500, false, false, "notes",
       "/v1/403/forbidden/mcp", "FAILED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const PortedRemote remote(c.answer, c.status, c.challenge,
                              c.portHoldsAuthDigits ? kPortsHoldingAuthDigits : std::vector<int>{},
                              c.path);
    const std::string url = "http://127.0.0.1:" + std::to_string(remote.port()) + c.path;
    SCOPED_TRACE(url);
    for (const std::string& former :
         {std::string("notes"), std::string("api-key-401-unauthorized")}) {
      storeManager().removeServer(former);
    }
    std::filesystem::remove(store() / "mcp" / "discovery_state.json");
    ServerEntry entry;
    entry.url = url;
    if (c.answer != Answer::status) entry.type = "sse";
    storeManager().addServer(c.name, entry);

    {
      auto router = startRouter();
      EXPECT_TRUE(router->callTool("use_server", AnyCodable{{"name", c.name}}).contains("error"));
      EXPECT_EQ(listedState(*router, c.name), c.state) << "the session that tried";
      EXPECT_EQ(router->finish(), 0);
    }
    const AnyCodable record = storedRecord(c.name);
    EXPECT_EQ(record.value("state", ""), c.state) << record.dump();
    EXPECT_EQ(record.value("credentialRefused", false), c.state == "NEEDS_AUTH") << record.dump();
    auto later = startRouter();
    EXPECT_EQ(listedState(*later, c.name), c.state) << "a later session";
    EXPECT_EQ(later->finish(), 0);
  }
}

// A record an older version wrote judged by the words: its NEEDS_AUTH for a port holding 401
// reads as FAILED; its missing secrets still say NEEDS_AUTH. And the file it left readable by
// all, with whole reasons, is the user's alone with its reasons cut once the router reads it.
TEST_F(RouterDiscoveryStates, AnOlderFileIsReadByItsFactsAndTidiedAtTheFirstRead) {
  for (const char* name : {"notes", "locked"}) {
    ServerEntry entry;
    entry.url = "http://127.0.0.1:9/mcp";
    storeManager().addServer(name, entry);
  }
  const std::string filled = "http://127.0.0.1:34011/sse?api_key=s3cr3t-filled-value";
  const std::string whole = "MCP connection failed: " + std::string(4000, 'w') +
                            " notes closed its event stream (" + filled + ")";
  const auto file = store() / "mcp" / "discovery_state.json";
  std::filesystem::create_directories(file.parent_path());
  writeText(file, compactJson({{"notes", {{"state", "NEEDS_AUTH"}, {"reason", whole}}},
                               {"locked",
                                {{"state", "NEEDS_AUTH"},
                                 {"reason", "secret absent"},
                                 {"missingSecrets", {"TOKEN"}}}}}));
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);

  auto router = startRouter();
  EXPECT_EQ(listedState(*router, "notes"), "FAILED");
  EXPECT_EQ(listedState(*router, "locked"), "NEEDS_AUTH");
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string text = readText(file);
  EXPECT_EQ(text.find(filled), std::string::npos) << text.substr(0, 300);
  EXPECT_LT(text.size(), 4096u);
  EXPECT_EQ(router->finish(), 0);
}

}  // namespace
}  // namespace varno::testing
