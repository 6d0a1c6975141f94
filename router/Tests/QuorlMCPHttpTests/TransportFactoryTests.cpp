/*
 * Checks which transport the factory picks for a server entry, and what that transport then does
 * when it is started, connected or used. The tests build an entry, pass it to the factory, and
 * either inspect the transport, drive it directly against a loopback server, or hand it to a
 * client. Making a transport does not fail for a bad entry; the error appears at start or connect.
 * Tests that start or connect something first set up a temporary home, which outlives the
 * transport and client declared after it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "QuorlMCP/Client/FilledURLTransport.hpp"
#include "QuorlMCP/Client/MCPClient.hpp"
#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Client/TransportFactory.hpp"
#include "QuorlMCP/Http/HTTPClientTransport.hpp"
#include "QuorlMCP/Stdio/StdioTransport.hpp"
#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"
#include "VarnoTestSupport/TemporaryHome.hpp"
#include "VarnoTestSupport/TestPeers.hpp"

namespace varno {
namespace {

using namespace std::chrono_literals;

// The fixed name matters: the tests look for it in the transport's server name and at the head of
// the failure texts. Headers, arguments, environment and type are left for each test to fill in.
ServerInfo entry(std::optional<std::string> url, std::string command) {
  ServerInfo server;
  server.name = "entry";
  server.url = std::move(url);
  server.command = std::move(command);
  return server;
}

TEST(TransportFactory, TakesHttpForAUrlThatParsesAndStdioOtherwise) {
  struct Case {
    std::optional<std::string> url;
    std::string command;
    bool http;
  };
  // An address without a scheme, such as example.com/mcp, does not count as a url, so with a
  // command beside it the entry is a local one. An empty url is treated like a missing one.
  const Case cases[] = {
      {"http://127.0.0.1:1/mcp", "npx", true},  // the url wins over a command
      {"https://example.com/mcp", "", true},
      {"ftp://example.com/mcp", "", true},  // parses; sending then fails as not HTTP
      {"", "npx", false},
      {"not a url", "npx", false},
      {"example.com/mcp", "npx", false},
      {std::nullopt, "npx", false},
      {std::nullopt, "", false},
  };
  for (const auto& c : cases) {
    const auto made = TransportFactory::make(entry(c.url, c.command));
    // A remote is reached through the transport that keeps filled values out of its texts.
    const auto* guard = dynamic_cast<const FilledURLTransport*>(made.get());
    EXPECT_EQ(guard != nullptr, c.http);
    // The HTTP transport sits inside the guard, so it has to be unwrapped before its type can be
    // tested. A local transport comes without a guard and is tested as it is.
    const auto transport = guard ? guard->innerTransport() : made;
    const auto* http = dynamic_cast<const HTTPClientTransport*>(transport.get());
    const auto* stdio = dynamic_cast<const StdioTransport*>(transport.get());
    const std::string label = c.url.value_or("(no url)") + " / " + c.command;
    if (c.http) {
      // Asserted, not just expected, because the next lines dereference the pointer.
      ASSERT_NE(http, nullptr) << label;
      EXPECT_EQ(http->serverName(), "entry");
      EXPECT_EQ(http->endpoint(), *c.url);
    } else {
      ASSERT_NE(stdio, nullptr) << label;
      EXPECT_EQ(stdio->serverName(), "entry");
    }
  }
}

// A url libcurl cannot read, with no command beside it, is still a remote entry: connecting
// fails naming the url, not as a program with an empty name that was not found.
TEST(TransportFactory, AUrlThatCannotBeReadFailsNamingIt) {
  testing::TemporaryHome home{testing::separateAgentHome()};
  struct Case {
    std::string url;
    std::string type;
    std::string failure;
  };
  const Case cases[] = {
      {"http://bad host/mcp", "",
       "entry's url could not be read (http://bad host/mcp); nothing was sent"},
      {"htps//example.com/mcp", "sse",
       "entry's url could not be read (htps//example.com/mcp); nothing was sent"},
      {"http://127.0.0.1:${PORT}/mcp", "",
       "entry's url could not be read (http://127.0.0.1:${PORT}/mcp); a reference in it was not "
       "filled; nothing was sent"},
  };
  // The whole text is compared, so the url must appear as the entry wrote it, with ${PORT} still
  // unfilled, and the extra clause about a reference only where there is one.
  for (const auto& c : cases) {
    ServerInfo remote = entry(c.url, "");
    if (!c.type.empty()) remote.type = c.type;
    MCPClient client(TransportFactory::make(remote), "QuorlMCPOneshot-entry", "1.0.0");
    try {
      client.connect(MCPClient::Clock::now() + 30s);
      // Without this a connect that succeeds would let the case pass in silence, since the checks
      // stand only in the handler.
      ADD_FAILURE() << c.url << " connected";
    } catch (const MCPError& error) {
      EXPECT_EQ(error.kind(), MCPError::Kind::connectionFailed) << c.url;
      EXPECT_EQ(error.payload(), c.failure);
    }
  }
}

TEST(TransportFactory, RemoteEntrySendsItsHeaders) {
  testing::TemporaryHome home{testing::separateAgentHome()};  // no vault broker
  testing::LoopbackServer server;
  server.server().Post("/mcp", [&](const httplib::Request& request, httplib::Response& response) {
    server.record(request);
    // A notification gets no reply message, so the server accepts it with a status and an empty
    // body.
    response.status = 202;
  });
  // The command is there to lose: if it were run instead of the url being used, no request would
  // reach the server and the count below would be 0.
  ServerInfo remote = entry(server.url(), "false");
  remote.headers = {{"X-Api-Key", "plain-key"}, {"Accept", "application/json"}};

  const auto transport = TransportFactory::make(remote);
  transport->start();
  transport->send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  // Asserted because the next line indexes the first request.
  ASSERT_EQ(server.requests().size(), 1u);
  const auto headers = server.requests()[0].headers;
  EXPECT_EQ(testing::headerValue(headers, "X-Api-Key"), "plain-key");
  EXPECT_EQ(testing::headerValue(headers, "Accept"), "application/json");
  transport->close();

  // Without a broker a reference cannot be resolved: nothing starts, nothing is sent.
  remote.headers = {{"X-Api-Key", "${vault:MISSING}"}};
  // A new transport is made from the changed entry, as the first one was built with the old
  // headers and is closed. The count stays at 1, which is the earlier send.
  const auto unresolved = TransportFactory::make(remote);
  EXPECT_THROW(unresolved->start(), UnresolvedSecretsError);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(TransportFactory, LocalEntryRunsItsCommandWithArgsAndEnv) {
  const auto script = testing::serverEverythingScript();
  if (!script) GTEST_SKIP() << "test peers not installed";
  testing::TemporaryHome home{testing::separateAgentHome()};
  ServerInfo local = entry("", "node");
  local.args = {script->string(), "stdio"};
  local.env = {{"VARNO_FACTORY_MARK", "set-by-entry"}};

  // One deadline covers both the handshake and the call, so together they get 30 seconds, not 30
  // each.
  const auto deadline = MCPClient::Clock::now() + 30s;
  MCPClient client(TransportFactory::make(local), "QuorlMCPOneshot-entry", "1.0.0");
  client.connect(deadline);
  const auto result = client.callTool("get-env", std::nullopt, deadline);
  ASSERT_FALSE(result.content.empty());
  // The tool answers with its own environment as text, so finding the value shows that the entry's
  // variable reached the child process.
  EXPECT_NE(result.content[0]["text"].get<std::string>().find("set-by-entry"), std::string::npos);
  client.close();
}

TEST(TransportFactory, EntryWithoutUrlOrCommandFailsOnlyAtTheHandshake) {
  testing::TemporaryHome home{testing::separateAgentHome()};
  // Made outside the expectation on purpose: an exception thrown here would fail the test, while
  // one from connect is what it waits for.
  const auto transport = TransportFactory::make(entry(std::nullopt, ""));
  MCPClient client(transport, "QuorlMCPOneshot-entry", "1.0.0");
  EXPECT_ANY_THROW(client.connect(MCPClient::Clock::now() + 30s));
}

}  // namespace
}  // namespace varno
