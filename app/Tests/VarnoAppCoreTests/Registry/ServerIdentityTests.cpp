/*
 * Checks how a server's title, author, icon, package and host are worked out from its command
 * line, its address or its registry name. The functions under test are static and take the
 * endpoints as an argument, so expected icon addresses use made-up hosts and no request is sent.
 */
#include <gtest/gtest.h>

#include "Models/ServerIdentity.hpp"
#include "Registry/RegistryFixture.hpp"

namespace varno::testing {
namespace {

TEST(ServerIdentity, LocalServersAreNamedByTheirPackageOrCommand) {
  const auto endpoints = testEndpoints();
  struct Case {
    std::string command;
    std::vector<std::string> args;
    ServerIdentity identity;
  };
  // Each identity lists title, author, icon, package and host. Scope and "mcp-server" wording fall
  // away from titles, and only the "@acme" scope gives an author, not the "mcp/" of the docker
  // image. For my_tool the flag, number, long hex string, version and paths are all rejected, so
  // the command's last path part names it.
  const std::vector<Case> cases{
      {"npx",
       {"-y", "@acme/weather-mcp-server"},
       {"Weather", "Acme", "https://code.test/acme.png?size=128", "@acme/weather-mcp-server", {}}},
      {"uvx", {"mcp-server-fetch"}, {"Fetch", {}, {}, "mcp-server-fetch", {}}},
      {"docker", {"run", "-i", "--rm", "mcp/fetch"}, {"Fetch", {}, {}, "mcp/fetch", {}}},
      {"/usr/local/bin/my_tool",
       {"--port", "8080", "0123456789abcdef01", "v1.2.3", "./data", "/tmp"},
       {"My Tool", {}, {}, {}, {}}},
      {"node", {"server.js", "tools"}, {"Server.js", {}, {}, "server.js", {}}},
  };
  for (const auto& [command, args, identity] : cases) {
    EXPECT_EQ(ServerIdentity::local(command, args, endpoints), identity) << command;
  }
}

TEST(ServerIdentity, RemoteServersAreNamedByTheirDomain) {
  const auto endpoints = testEndpoints();
  // Title, author and icon come from example.com, without the "api" label, while the host is kept
  // whole.
  EXPECT_EQ(ServerIdentity::remote("https://api.example.com/mcp", endpoints),
            (ServerIdentity{"Example",
                            "Example",
                            "https://icons.test/s2/favicons?domain=example.com&sz=64",
                            {},
                            "api.example.com"}));
  // A host of one label is shown as written, with no capital, and gives neither author nor icon.
  EXPECT_EQ(ServerIdentity::remote("http://localhost:8080/mcp", endpoints),
            (ServerIdentity{"localhost", {}, {}, {}, "localhost"}));
  // An address names no author: the host is the title, never one of its numbers.
  for (const char* host : {"127.0.0.1", "10.0.0.12", "[::1]"}) {
    EXPECT_EQ(ServerIdentity::remote(std::string("http://") + host + ":3901/sse", endpoints),
              (ServerIdentity{host, {}, {}, {}, host}))
        << host;
  }
  // Without a scheme the text is not taken as an address, even if it looks like one.
  EXPECT_EQ(ServerIdentity::remote("example.com/mcp", endpoints).title, "Remote");
  EXPECT_EQ(ServerIdentity::remote("not a url", endpoints).title, "Remote");
  // Without a favicon service there is no icon.
  EXPECT_EQ(ServerIdentity::remote("https://api.example.com/mcp", Endpoints{}).iconURL,
            std::nullopt);
}

TEST(ServerIdentity, RegistryNamesGiveTitleAuthorAndIcon) {
  const auto endpoints = testEndpoints();
  // "server" says nothing about the product, so the title comes from the domain part, as the
  // author does.
  EXPECT_EQ(ServerIdentity::friendlyTitle("com.example.mcp/server"), "Example");
  EXPECT_EQ(ServerIdentity::authorFromName("com.example.mcp/server"), "Example");
  EXPECT_EQ(ServerIdentity::friendlyTitle("io.code.acme/weather-mcp"), "Weather");
  EXPECT_EQ(ServerIdentity::friendlyTitle("weather"), "Weather");
  EXPECT_EQ(ServerIdentity::authorFromName("weather"), std::nullopt);
  // Only the first letter of each word is raised, so capitals already there, as in "API", survive.
  EXPECT_EQ(ServerIdentity::titleCase("openAPI_tools"), "OpenAPI Tools");

  EXPECT_EQ(ServerIdentity::iconURLFor("io.code.acme/weather", std::nullopt, endpoints),
            "https://code.test/acme.png?size=128");
  // A repository on the code host decides the icon by its owner, octo, ahead of the name's domain.
  EXPECT_EQ(ServerIdentity::iconURLFor("com.example/x", "https://code.test/octo/repo", endpoints),
            "https://code.test/octo.png?size=128");
  // The name holds the domain backwards: the first two labels of com.example.api give example.com.
  EXPECT_EQ(ServerIdentity::iconURLFor("com.example.api/x", std::nullopt, endpoints),
            "https://icons.test/s2/favicons?domain=example.com&sz=64");
  EXPECT_EQ(ServerIdentity::iconURLFor("weather", std::nullopt, endpoints), std::nullopt);
}

}  // namespace
}  // namespace varno::testing
