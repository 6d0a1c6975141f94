#include <gtest/gtest.h>

#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Client/TransportFactory.hpp"
#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"
#include "VarnoTestSupport/ScopedEnvironment.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno {
namespace {

class FilledURLTransportTest : public testing::SeparateAgentHomeTest {};

// A url's references are filled when the transport starts; one that cannot be filled, or that
// is no http URL once filled, fails the start naming what is wrong, never the filled text.
TEST_F(FilledURLTransportTest, AUrlThatCannotBeFilledFailsItsStart) {
  testing::ScopedEnv unset("VARNO_TEST_UNSET", std::nullopt);
  testing::ScopedEnv scheme("VARNO_TEST_SCHEME", "ftp");
  ServerInfo server;
  server.name = "remote";
  server.url = "http://127.0.0.1:${env:VARNO_TEST_UNSET}/mcp";
  try {
    TransportFactory::make(server)->start();
    ADD_FAILURE() << "started";
  } catch (const UnresolvedSecretsError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Server \"remote\" aborted: the environment variable VARNO_TEST_UNSET is not set for "
              "the router. Nothing was sent to the server.");
  }

  server.url = "${env:VARNO_TEST_SCHEME}://127.0.0.1/mcp";
  try {
    TransportFactory::make(server)->start();
    ADD_FAILURE() << "started";
  } catch (const MCPError& error) {
    EXPECT_EQ(std::string(error.what()),
              "MCP connection failed: The url of remote (${env:VARNO_TEST_SCHEME}://127.0.0.1/mcp) "
              "is not an http or https URL once filled");
  }
}

}  // namespace
}  // namespace varno
