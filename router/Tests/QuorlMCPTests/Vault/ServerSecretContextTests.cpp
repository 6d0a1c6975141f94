#include <gtest/gtest.h>

#include <fstream>

#include "QuorlMCP/Client/TransportFactory.hpp"
#include "QuorlMCP/Vault/CodeFiles.hpp"
#include "QuorlMCP/Vault/ServerSecretContext.hpp"
#include "QuorlMCP/Vault/VaultBrokerClient.hpp"
#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"
#include "VarnoTestSupport/FakeVaultBroker.hpp"
#include "VarnoTestSupport/ScopedEnvironment.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestProgram.hpp"

namespace varno {
namespace {

ServerInfo remote(std::string url) {
  ServerInfo server;
  server.name = "Remote Notes";
  server.url = std::move(url);
  return server;
}

TEST(ServerSecretContextTest, NamesWhereTheValueGoes) {
  testing::ScopedEnv port("VARNO_TEST_PORT", "8931");
  ServerInfo local;
  local.name = "Everything Demo";
  local.command = "/bin/sh";
  local.args = {"-c", "exec server-everything \"$1\"", "--key=${vault:EVERYTHING_API_KEY}"};
  const struct {
    ServerInfo server;
    std::string destination;
  } cases[] = {
      {remote("https://Notes.Example.com/mcp?x=1"), "https://notes.example.com:443"},
      {remote("http://localhost:18861/mcp"), "http://localhost:18861"},
      // A password in the url is not where the value goes, and is never shown.
      {remote("https://user:pa55@notes.example.com:8443/mcp"), "https://notes.example.com:8443"},
      // The router's variables are filled in; what does not parse then is named as written.
      {remote("http://127.0.0.1:${env:VARNO_TEST_PORT}/mcp"), "http://127.0.0.1:8931"},
      {remote("http://${vault:HOST}/mcp"), "http://${vault:HOST}/mcp"},
      // A local program is named by its file; its arguments go beside it, not in its name.
      {local, "/bin/sh"},
  };
  for (const auto& c : cases) {
    const VaultRequestContext context = serverSecretContext(c.server);
    EXPECT_EQ(context.server, c.server.name);
    EXPECT_EQ(context.destination, c.destination);
    EXPECT_EQ(context.digest, serverDefinitionDigest(c.server));
    EXPECT_FALSE(context.command.has_value());
  }
}

class LocalProgramFolderTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }
  void TearDown() override { std::filesystem::current_path(saved_); }
  std::filesystem::path saved_;
};

// A child given a vault value runs in the router's folder only when an argument names a file
// read against it: the commonest local server (npx -y @scope/package) names none, so it runs
// in the user's home and its grant holds in every project. A word with a "/" that names nothing
// there (a container image, a repository, a file the folder lacks) binds nothing either; only
// "./" and "../" say "relative" by their words.
TEST_F(LocalProgramFolderTest, OnlyAnArgumentThatNamesARelativeFileBindsTheFolder) {
  std::ofstream(root_ / "server.py") << "print()";
  std::filesystem::create_directories(root_ / "src");
  std::ofstream(root_ / "src/index.js") << "";
  const struct {
    std::vector<std::string> arguments;
    bool folder;
  } cases[] = {
      {{"-y", "@modelcontextprotocol/server-everything"}, false},
      {{"-y", "@scope/package@1.2.3", "stdio"}, false},
      {{"-y", "mcp-server-fetch"}, false},
      {{"--from", "git+https://github.com/owner/repo", "tool"}, false},
      {{"github:owner/repo"}, false},
      {{"https://example.com/mcp"}, false},
      {{"--config=/etc/notes.json", "/srv/notes/server.py"}, false},
      {{"--port", "8080"}, false},
      {{"server.py"}, true},
      {{"./server.py"}, true},
      {{"src/index.js"}, true},
      {{"../notes/server.py"}, true},
      {{"--config=src/index.js"}, true},
      {{"--config=conf/notes.json"}, false},
      {{"run", "-i", "--rm", "ghcr.io/github/github-mcp-server"}, false},
      {{"--repo", "acme/notes"}, false},
      {{"--config=@scope/x"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto program = localProgram(std::string("/bin/sh"), c.arguments);
    ASSERT_TRUE(program.has_value());
    EXPECT_EQ(program->workingFolder.has_value(), c.folder);
  }
}

// The request names the start environment's code-choosing variables; the test's own (a shell set
// up by pyenv, say) are taken away so the request holds only what the test gives.
class TransportSecretContextTest : public testing::SeparateAgentHomeTest {
 protected:
  void SetUp() override {
    SeparateAgentHomeTest::SetUp();
    for (const auto& [name, unset] : testing::withoutCodeChoosingVariables()) {
      environment_.unset(name);
    }
  }
  testing::ScopedEnvironment environment_;
};

// What the user approves is what the router asks with: a local child's secrets are asked for
// with its program, its arguments and its definition's digest.
TEST_F(TransportSecretContextTest, AChildsSecretsAreAskedWithItsDestinationAndDigest) {
  testing::FakeVaultBroker broker(VaultBrokerClient::socketPath(), [](const AnyCodable&) {
    return std::optional<std::string>(R"({"status":"ok","value":"s3"})");
  });
  ServerInfo server;
  server.name = "srv";
  server.command = "sh";
  server.args = {"-c", "exit 0"};
  server.env = {{"KEY", "${vault:KEY}"}};
  const auto transport = TransportFactory::make(server);
  transport->start();
  transport->close();
  const std::vector<AnyCodable> requests = broker.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The program is named by the file the PATH lookup finds, as the child is started from it.
  const std::string program = requests[0].value("destination", std::string());
  EXPECT_TRUE(program.size() > 3 && program.front() == '/' &&
              program.compare(program.size() - 3, 3, "/sh") == 0)
      << program;
  EXPECT_EQ(requests[0], AnyCodable({{"op", "resolve"},
                                     {"name", "KEY"},
                                     {"server", "srv"},
                                     // Given a vault value, it runs in the user's home.
                                     {"cwd", home_.string()},
                                     {"destination_kind", "program"},
                                     {"destination", program},
                                     // The program itself, by its bytes.
                                     {"code", *codeDigests({program})},
                                     {"arguments", "-c 'exit 0'"},
                                     {"digest", serverDefinitionDigest(server)},
                                     // This test's home is not the user's own.
                                     {"environment", "HOME=" + home_.string()}}));
}

}  // namespace
}  // namespace varno
