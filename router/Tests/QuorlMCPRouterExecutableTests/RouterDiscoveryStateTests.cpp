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
#include "VarnoTestSupport/FakeVaultBroker.hpp"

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
  refusedInWords,   // 200 with a JSON-RPC error in a credential's words
};

// A remote MCP server on 127.0.0.1 at a port of the test's choosing (the first of `ports` that
// is free), or any free port.
class PortedRemote {
 public:
  PortedRemote(Answer answer, int status, bool challenge, const std::vector<int>& ports,
               const std::string& path) {
    server_.Post(path, [answer, status, challenge](const httplib::Request& request,
                                                   httplib::Response& reply) {
      if (answer == Answer::refusedInWords) {
        const AnyCodable asked = parseJson(request.body);
        reply.set_content(
            compactJson({{"jsonrpc", "2.0"},
                         {"id", asked.value("id", AnyCodable())},
                         {"error",
                          {{"code", -32001}, {"message", "Unauthorized: invalid API key (401)"}}}}),
            "application/json");
        return;
      }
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

  // The server's line of a listing text; the whole text when it has none.
  static std::string lineOf(const std::string& listing, const std::string& name) {
    const auto at = listing.find("- **" + name + "** [");
    if (at == std::string::npos) return listing;
    return listing.substr(at, listing.find('\n', at) - at);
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
      // A remote has a status to go by: the words of its refusal decide nothing.
      {"a refusal in a credential's words", Answer::refusedInWords, 200, false, false, "notes",
       "/mcp", "FAILED"},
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

// A local server has no status to go by: the words of its own refusal (the message it answered
// a request with) say whether it refused a credential, in the session that tried and every later
// one; what Varno writes around them (its program's path, a name, a port) never counts, and any
// other refusal is FAILED with its words, never "not warmed yet".
TEST_F(RouterDiscoveryStates, ALocalServerIsNeedsAuthByTheWordsOfItsOwnRefusal) {
  const std::filesystem::path missing = root() / "api-key-401" / "403-forbidden-server";
  struct Case {
    std::string label;
    std::string name;
    std::vector<std::string> options;  // the fake child's; none: a program that is not there
    std::string state;
    std::string words;  // what the listing's line holds
  };
  const std::vector<Case> cases = {
      {"a listing refused for its key",
       "notes",
       {"--refuse-tools-list", "invalid API key"},
       "NEEDS_AUTH",
       "invalid API key"},
      {"a listing refused in other case",
       "notes",
       {"--refuse-tools-list", "UNAUTHORIZED"},
       "NEEDS_AUTH",
       "UNAUTHORIZED"},
      {"a handshake refused for its token",
       "notes",
       {"--refuse-initialize-saying", "missing token: set NOTES_TOKEN"},
       "NEEDS_AUTH",
       "missing token: set NOTES_TOKEN"},
      {"a listing refused for another reason",
       "notes",
       {"--refuse-tools-list", "database is locked"},
       "FAILED",
       "database is locked"},
      {"a refusal in other words from a server named for a key",
       "api-key-401-unauthorized",
       {"--refuse-tools-list", "database is locked"},
       "FAILED",
       "database is locked"},
      {"a program that is not there, at a path of credential words",
       "notes",
       {},
       "FAILED",
       missing.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* former : {"notes", "api-key-401-unauthorized"}) {
      storeManager().removeServer(former);
    }
    std::filesystem::remove(store() / "mcp" / "discovery_state.json");
    ServerEntry entry;
    entry.command = c.options.empty() ? missing.string() : fakeChild();
    entry.args = c.options;
    storeManager().addServer(c.name, entry);
    {
      auto router = startRouter();
      EXPECT_TRUE(router->callTool("use_server", AnyCodable{{"name", c.name}}).contains("error"));
      const std::string line = lineOf(resultText(router->callTool("list_servers")), c.name);
      EXPECT_EQ(listedState(*router, c.name), c.state) << "the session that tried: " << line;
      EXPECT_NE(line.find(c.words), std::string::npos) << line;
      EXPECT_EQ(router->finish(), 0);
    }
    const AnyCodable record = storedRecord(c.name);
    EXPECT_EQ(record.value("state", ""), c.state) << record.dump();
    EXPECT_EQ(record.value("credentialRefused", false), c.state == "NEEDS_AUTH") << record.dump();
    auto later = startRouter();
    const std::string line = lineOf(resultText(later->callTool("list_servers")), c.name);
    EXPECT_EQ(listedState(*later, c.name), c.state) << "a later session: " << line;
    EXPECT_NE(line.find(c.words), std::string::npos) << line;
    EXPECT_EQ(later->finish(), 0);
  }
}

// A record an older version wrote judged by the words: its NEEDS_AUTH for a port holding 401
// reads as FAILED; its missing secrets still say NEEDS_AUTH. Its reason may name a value that
// was filled in (a url with its key): no listing shows it, of the router or the command line,
// then or later, and the file it left readable by all is the user's alone and holds it no more.
// A record of this version keeps its reason, and one of a newer version is left as it is.
TEST_F(RouterDiscoveryStates, AnOlderFileIsReadByItsFactsAndTidiedAtTheFirstRead) {
  for (const char* name : {"notes", "locked", "filled", "refused", "current", "newer"}) {
    ServerEntry entry;
    entry.url = "http://127.0.0.1:9/mcp";
    storeManager().addServer(name, entry);
  }
  const std::string value = "Zq9s3cr3tKx7";
  const std::string filled = "http://127.0.0.1:9/mcp?api_key=" + value;
  const std::string whole = "MCP connection failed: " + std::string(4000, 'w') +
                            " notes closed its event stream (" + filled + ")";
  const AnyCodable newer{{"state", "FAILED"},
                         {"reason", "refused by a newer rule"},
                         {"credentialRefused", false},
                         {"version", 3},
                         {"since", "a field this version does not know"}};
  const auto file = store() / "mcp" / "discovery_state.json";
  std::filesystem::create_directories(file.parent_path());
  writeText(
      file,
      compactJson(
          {{"notes", {{"state", "NEEDS_AUTH"}, {"reason", whole}}},
           {"locked",
            {{"state", "NEEDS_AUTH"}, {"reason", "secret absent"}, {"missingSecrets", {"TOKEN"}}}},
           {"filled",
            {{"state", "FAILED"},
             {"reason", "HTTP 500 from filled (" + filled + ")"},
             {"credentialRefused", false}}},
           {"refused",
            {{"state", "NEEDS_AUTH"},
             {"reason", "HTTP 401 from refused (" + filled + ")"},
             {"credentialRefused", true}}},
           {"current",
            {{"state", "FAILED"},
             {"reason", "HTTP 500 from current (http://127.0.0.1:9/mcp)"},
             {"credentialRefused", false},
             {"version", 2}}},
           {"newer", newer}}));
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);

  const std::string older = "recorded by an older version";
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"notes", "[FAILED] (active, cold) \u2014 connect/harvest failed: " + older},
      {"locked",
       "[NEEDS_AUTH] (active, cold) \u2014 missing credential \u2014 add TOKEN to the Vault, "
       "then call use_server(\"locked\")"},
      {"filled", "[FAILED] (active, cold) \u2014 connect/harvest failed: " + older},
      {"refused", "[NEEDS_AUTH] (active, cold) \u2014 " + older},
      {"current",
       "[FAILED] (active, cold) \u2014 connect/harvest failed: HTTP 500 from current "
       "(http://127.0.0.1:9/mcp)"},
      {"newer", "[FAILED] (active, cold) \u2014 connect/harvest failed: refused by a newer rule"},
  };
  const auto expectListed = [&](const std::string& listing, const std::string& who) {
    SCOPED_TRACE(who);
    EXPECT_EQ(listing.find(value), std::string::npos) << listing;
    for (const auto& [name, line] : lines) {
      EXPECT_EQ(lineOf(listing, name), "- **" + name + "** " + line);
    }
  };
  for (int session = 0; session < 2; ++session) {
    auto router = startRouter();
    expectListed(resultText(router->callTool("list_servers")),
                 "session " + std::to_string(session));
    EXPECT_EQ(router->finish(), 0);
  }
  const CompletedRun servers = runToCompletion(binary("varno"), {"servers"}, environment());
  EXPECT_EQ(servers.status, 0) << servers.errors;
  expectListed(servers.output, "varno servers");

  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string text = readText(file);
  EXPECT_EQ(text.find(value), std::string::npos) << text;
  EXPECT_LT(text.size(), 4096u);
  const AnyCodable stored = parseJson(text);
  EXPECT_EQ(stored["newer"], newer);
  for (const char* name : {"notes", "locked", "filled", "refused", "current"}) {
    EXPECT_EQ(stored[name].value("version", 0), 2) << name;
  }
}

// Why the vault gave no secret decides what the listing asks for: only a secret the vault does
// not hold is to be added; one it would not give (the Vault switched off, a denial) is named with
// the broker's cause, in the session that tried and every later one.
TEST_F(RouterDiscoveryStates, AMissingSecretsHintFollowsTheBrokersCause) {
  struct Case {
    std::string label;
    std::string reply;
    std::string hint;
  };
  const std::vector<Case> cases = {
      {"absent", R"({"status":"absent"})", "add SERVICE_API_KEY to the Vault"},
      {"the vault off", R"({"status":"error","reason":"the Vault is switched off in Varno"})",
       "Varno gave no SERVICE_API_KEY (the Vault is switched off in Varno)"},
      {"denied", R"({"status":"denied"})", "Varno gave no SERVICE_API_KEY (denied in Varno)"},
  };
  ServerEntry entry;
  entry.command = fakeChild();
  entry.env = std::map<std::string, std::string>{{"KEY", "${vault:SERVICE_API_KEY}"}};
  storeManager().addServer("notes", entry);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(store() / "mcp" / "discovery_state.json");
    const std::string expected =
        "- **notes** [NEEDS_AUTH] (active, cold) \u2014 missing "
        "credential \u2014 " +
        c.hint + ", then call use_server(\"notes\")";
    {
      std::filesystem::remove(store() / "vault-broker.sock");  // the former case's broker's
      FakeVaultBroker broker(store() / "vault-broker.sock",
                             [&](const AnyCodable&) { return c.reply; });
      auto router = startRouter();
      EXPECT_TRUE(router->callTool("use_server", AnyCodable{{"name", "notes"}}).contains("error"));
      EXPECT_EQ(lineOf(resultText(router->callTool("list_servers")), "notes"), expected);
      EXPECT_EQ(router->finish(), 0);
    }
    auto later = startRouter();
    EXPECT_EQ(lineOf(resultText(later->callTool("list_servers")), "notes"), expected);
    EXPECT_EQ(later->finish(), 0);
  }
}

// A start that worked replaces whatever an earlier refusal recorded: the listing of that session
// and of every later one shows the server as it is now, not as the refusal left it, also when the
// tools an earlier start cached are the same and nothing new is written to the cache.
TEST_F(RouterDiscoveryStates, AStartThatWorkedClearsWhatARefusalLeft) {
  ServerEntry entry;
  entry.command = fakeChild();
  entry.env = std::map<std::string, std::string>{{"KEY", "${vault:SERVICE_API_KEY}"}};
  storeManager().addServer("notes", entry);
  const std::string granted = R"({"status":"ok","value":"Vq81mZ3tPl0w"})";
  const std::string denied = R"({"status":"denied","reason":"Denied in Varno"})";
  const auto session = [&](const std::string& reply, bool starts) {
    std::filesystem::remove(store() / "vault-broker.sock");
    FakeVaultBroker broker(store() / "vault-broker.sock",
                           [&](const AnyCodable&) { return reply; });
    auto router = startRouter();
    const AnyCodable used = router->callTool("use_server", AnyCodable{{"name", "notes"}});
    EXPECT_EQ(used.contains("error"), !starts) << compactJson(used);
    const std::string line = lineOf(resultText(router->callTool("list_servers")), "notes");
    EXPECT_EQ(router->finish(), 0);
    return line;
  };

  EXPECT_EQ(session(granted, true).find("NEEDS_AUTH"), std::string::npos);
  ASSERT_TRUE(std::filesystem::exists(store() / "mcp" / "schemas" / "notes"));
  EXPECT_NE(session(denied, false).find("[NEEDS_AUTH]"), std::string::npos);
  EXPECT_TRUE(storedRecord("notes").contains("state"));

  const std::string afterGrant = session(granted, true);
  EXPECT_EQ(afterGrant.find("NEEDS_AUTH"), std::string::npos) << afterGrant;
  EXPECT_EQ(afterGrant.find("Denied"), std::string::npos) << afterGrant;
  EXPECT_EQ(storedRecord("notes"), AnyCodable::object());

  auto later = startRouter();
  const std::string listed = lineOf(resultText(later->callTool("list_servers")), "notes");
  EXPECT_EQ(listed.find("NEEDS_AUTH"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("use_server"), std::string::npos) << listed;
  EXPECT_EQ(later->finish(), 0);
}

// A file this version cannot read (larger than it writes, not UTF-8, not JSON) may be an older
// version's, readable by all and naming a url with its key: the router's first read replaces it
// with an empty one the user alone can read, keeping none of its bytes.
TEST_F(RouterDiscoveryStates, AnOlderFileThatCannotBeReadIsReplacedAtTheFirstRead) {
  ServerEntry entry;
  entry.url = "http://127.0.0.1:9/mcp";
  storeManager().addServer("notes", entry);
  const std::string value = "Zq9s3cr3tKx7";
  const std::string record = compactJson(
      {{"notes",
        {{"state", "FAILED"}, {"reason", "HTTP 500 (http://127.0.0.1:9/mcp?api_key=" + value + ")"}}}});
  const struct {
    const char* what;
    std::string text;
  } rows[] = {
      {"over 4 MiB", record.substr(0, record.size() - 1) + ",\"pad\":\"" +
                         std::string(4 * 1024 * 1024, 'p') + "\"}"},
      {"not UTF-8", record.substr(0, record.size() - 3) + "\xff\xfe\"}}"},
      {"not JSON", "notes: FAILED http://127.0.0.1:9/mcp?api_key=" + value + "\n"},
  };
  const auto file = store() / "mcp" / "discovery_state.json";
  std::filesystem::create_directories(file.parent_path());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    writeText(file, row.text);
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    ASSERT_NE(readText(file).find(value), std::string::npos);

    auto router = startRouter();
    const std::string listing = resultText(router->callTool("list_servers"));
    EXPECT_EQ(listing.find(value), std::string::npos) << listing;
    EXPECT_EQ(router->finish(), 0);

    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string text = readText(file);
    EXPECT_EQ(text.find(value), std::string::npos);
    EXPECT_EQ(parseJson(text), AnyCodable::object()) << text.substr(0, 200);
  }
}

}  // namespace
}  // namespace varno::testing
