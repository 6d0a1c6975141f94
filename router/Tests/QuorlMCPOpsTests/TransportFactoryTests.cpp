/*
 * Checks which transport a server entry is given and how the orchestrator treats a remote server.
 * A usable URL wins over a command and gives an HTTP transport inside a wrapper; an empty,
 * malformed or absent URL gives a child process transport.
 */
#include <gtest/gtest.h>

#include "OrchestratorTestSupport.hpp"
#include "QuorlMCP/Client/FilledURLTransport.hpp"
#include "QuorlMCP/Client/TransportFactory.hpp"
#include "QuorlMCP/Http/HTTPClientTransport.hpp"
#include "QuorlMCP/Stdio/StdioTransport.hpp"

namespace varno {
namespace {

ServerInfo entry(std::optional<std::string> url, std::string command) {
  ServerInfo server;
  server.name = "s";
  server.url = std::move(url);
  server.command = std::move(command);
  return server;
}

TEST(TransportFactory, HTTPForAUsableURLElseAChildProcess) {
  const auto made = TransportFactory::make(entry("https://example.com/mcp", "node"));
  // The factory hands back the wrapper, so the HTTP transport has to be reached through
  // innerTransport().
  const auto* guard = dynamic_cast<FilledURLTransport*>(made.get());
  ASSERT_NE(guard, nullptr);
  const auto both = guard->innerTransport();
  ASSERT_NE(dynamic_cast<HTTPClientTransport*>(both.get()), nullptr);
  EXPECT_EQ(dynamic_cast<HTTPClientTransport*>(both.get())->endpoint(), "https://example.com/mcp");

  // The temporary transport lives until the end of the statement, so its pointer is only compared
  // with null here and not kept.
  EXPECT_NE(dynamic_cast<StdioTransport*>(TransportFactory::make(entry("", "node")).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<StdioTransport*>(TransportFactory::make(entry("not a url", "node")).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<StdioTransport*>(TransportFactory::make(entry(std::nullopt, "")).get()),
            nullptr);
}

using testing::OrchestratorTest;

TEST_F(OrchestratorTest, RemoteServersAreConnectedNotSpawned) {
  ServerEntry remote;
  remote.url = "http://127.0.0.1:1/mcp";  // nothing listens there
  store_.addServer("r", remote);
  orchestrator_->loadFromStore(store_);

  testing::StderrCapture stderrCapture;
  // The connection fails, yet the log line must already be out and no warm server may remain.
  EXPECT_ANY_THROW(callText("r__t"));
  EXPECT_NE(stderrCapture.text().find("[Orchestrator] Connecting to remote server: r\n"),
            std::string::npos);
  EXPECT_TRUE(orchestrator_->warmServers().empty());
}

}  // namespace
}  // namespace varno
