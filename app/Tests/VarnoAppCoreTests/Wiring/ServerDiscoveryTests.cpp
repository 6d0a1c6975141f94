/*
 * Checks how the servers already set up in a client's config are listed and collected for import,
 * with real files in a temporary home. The manager's discoveredServers() describes each server and
 * gives it a fingerprint, a text built from command, arguments, environment, url and headers, by
 * which the same server is recognised across JSON and TOML. ServerImport::collect() reads the same
 * profile but leaves out the router and servers that cannot be started or reached. Each test
 * writes a config first and then calls these, as the result depends on what is on disk at that
 * moment.
 */
#include <gtest/gtest.h>

#include "Managers/Wiring/ServerDiscovery.hpp"
#include "Managers/Wiring/ServerImport.hpp"
#include "Wiring/WiringFixture.hpp"

namespace varno {
namespace {

using testing::WiringTest;

class ServerDiscoveryTest : public WiringTest {
 protected:
  // Discovery and import of the same Codex file.
  std::pair<std::vector<DiscoveredServer>, std::vector<ServerImport::ImportedServer>> codex(
      const std::string& text) {
    // The file has to be written first, as both calls below read it; each call of this helper
    // replaces the former content.
    write(home_ / ".codex/config.toml", text);
    return {manager_->discoveredServers(profile("Codex")), ServerImport::collect(profile("Codex"))};
  }
};

TEST_F(ServerDiscoveryTest, AJsonClientListsEveryServerByName) {
  write(home_ / ".cursor/mcp.json", R"({"mcpServers": {
      "varno": {"command": "/h/.agent/bin/quorl-mcp-router", "args": [], "env": {"PATH": "/b"}},
      "b": {"url": "https://example.com/mcp", "headers": {"X": "1", "A": "2"}},
      "a": {"command": "npx", "args": ["-y", "pkg"], "env": {"B": "2", "A": "1"}},
      "c": {"command": "run", "args": [1], "env": {"A": 1}},
      "d": "not a definition"}})");
  // The file lists varno, b, a, c, but the result is sorted by name. Environment and headers are
  // sorted inside the fingerprint as well, so X, A becomes A=2,X=1 and key order in the file makes
  // no difference. Server c keeps its command and loses the args and env that hold numbers; d is
  // skipped because it is not an object.
  std::vector<DiscoveredServer> expected = {
      {"a", "npx -y pkg", false, "cmd:npx|args:-y pkg|env:A=1,B=2|url:|hdr:"},
      {"b", "https://example.com/mcp (remote)", false,
       "cmd:|args:|env:|url:https://example.com/mcp|hdr:A=2,X=1"},
      {"c", "run", false, "cmd:run|args:|env:|url:|hdr:"},
      {"varno", "/h/.agent/bin/quorl-mcp-router", true,
       "cmd:/h/.agent/bin/quorl-mcp-router|args:|env:PATH=/b|url:|hdr:"},
  };
  // A local server's start as the store will make it, so where it runs can be told.
  expected[0].command = "npx";
  expected[0].args = {"-y", "pkg"};
  expected[0].env = {{"A", "1"}, {"B", "2"}};
  expected[2].command = "run";
  expected[3].command = "/h/.agent/bin/quorl-mcp-router";
  expected[3].env = {{"PATH", "/b"}};
  // The router's own entry is listed too, flagged rather than hidden.
  EXPECT_EQ(manager_->discoveredServers(profile("Cursor")), expected);

  // Files that cannot be used list nothing, silently.
  for (const auto* content : {"[1]", "{", "{\"mcpServers\": []}", "\xFF"}) {
    // The four contents are a wrong top level, a cut-off object, a servers value of the wrong type
    // and a byte that is not UTF-8. The same manager listed four servers just before, so an empty
    // result also shows that the file is read again.
    write(home_ / ".cursor/mcp.json", content);
    EXPECT_TRUE(manager_->discoveredServers(profile("Cursor")).empty()) << content;
  }
}

TEST_F(ServerDiscoveryTest, TheSameServerHasOneFingerprintInJsonAndToml) {
  write(home_ / ".cursor/mcp.json",
        R"({"mcpServers": {"x": {"command": "npx", "args": ["-y", "pkg"], "env": {"A": "1"}}}})");
  const auto [discovered, imported] = codex(
      "[mcp_servers.x]\ncommand = \"npx\"\nargs = [\"-y\", \"pkg\"]\n\n[mcp_servers.x.env]\n"
      "A = \"1\"\n");
  const auto json = manager_->discoveredServers(profile("Cursor"));
  ASSERT_EQ(json.size(), 1u);
  ASSERT_EQ(discovered.size(), 1u);
  // Compares the whole entries, not just the fingerprints, so the name and description have to
  // agree across the formats too.
  EXPECT_EQ(discovered[0], json[0]);
  EXPECT_EQ(discovered[0].detail, "npx -y pkg");
  EXPECT_EQ(imported, (std::vector<ServerImport::ImportedServer>{
                          {"x", "npx", {"-y", "pkg"}, {{"A", "1"}}, std::nullopt, {}}}));
}

TEST_F(ServerDiscoveryTest, RemoteServersAreDescribedAndComparedByUrlAndHeaders) {
  write(home_ / ".claude.json", R"({"mcpServers": {
      "hdr": {"type": "http", "url": "https://h.example/mcp", "headers": {"X-Team": "core"}},
      "tok": {"type": "http", "url": "https://t.example/mcp",
              "headers": {"Authorization": "Bearer ${TOK}"}}}})");
  const auto json = manager_->discoveredServers(profile("ClaudeCode"));
  ASSERT_EQ(json.size(), 2u);
  // Both line endings are tried because a carriage return left on a value would change the
  // fingerprint and make one server look like two.
  for (const std::string ending : {"\n", "\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(ending));
    const auto [toml, imported] =
        codex("[mcp_servers.hdr]" + ending + "url = \"https://h.example/mcp\"" + ending + ending +
              "[mcp_servers.hdr.http_headers]" + ending + "X-Team = \"core\"" + ending + ending +
              "[mcp_servers.tok]" + ending + "url = \"https://t.example/mcp\"" + ending +
              "bearer_token_env_var = \"TOK\"" + ending + ending + "[mcp_servers.other]" + ending +
              "url = \"https://o.example/mcp\"" + ending + ending +
              "[mcp_servers.other.http_headers]" + ending + "X-Team = \"edge\"" + ending);
    // JSON servers come sorted by name and TOML servers in file order; hdr and tok are written in
    // alphabetical order here, so indexes 0 and 1 mean the same server in both lists.
    ASSERT_EQ(toml.size(), 3u);
    EXPECT_EQ(toml[0].detail, "https://h.example/mcp (remote)");
    // Twins in both formats are one server; the bearer token variable is the same header.
    EXPECT_EQ(toml[0].fingerprint, json[0].fingerprint);
    // The JSON header refers to the variable as ${TOK} and the TOML file only names TOK in
    // bearer_token_env_var. Both are brought to the form Bearer ${env:TOK} before they are
    // compared.
    EXPECT_EQ(toml[1].fingerprint, json[1].fingerprint);
    EXPECT_EQ(toml[1].fingerprint,
              "cmd:|args:|env:|url:https://t.example/mcp|hdr:Authorization=Bearer ${env:TOK}");
    // Two different remote servers never look the same.
    EXPECT_NE(toml[2].fingerprint, toml[0].fingerprint);
    EXPECT_EQ(toml[2].detail, "https://o.example/mcp (remote)");
  }
}

TEST_F(ServerDiscoveryTest, AntigravitysFirstFileWins) {
  write(home_ / ".gemini/config/mcp_config.json", R"({"mcpServers": {"a": {"command": "first"}}})");
  write(home_ / ".gemini/antigravity/mcp_config.json",
        R"({"mcpServers": {"a": {"command": "second"}, "b": {"command": "b"}}})");
  // Both files define a, and the profile names the one under .gemini/config first, so its command
  // is kept. The second file still adds b, which makes two servers, not three.
  const auto servers = manager_->discoveredServers(profile("Antigravity"));
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0].detail, "first");
  EXPECT_EQ(servers[1].name, "b");
}

TEST_F(ServerDiscoveryTest, CodexServersAreWhatTheParserReads) {
  // The order the file writes them; values as TOML reads them; the router's table is flagged.
  {
    const auto [discovered, imported] = codex(
        "[mcp_servers.b]\ncommand = \"two\" # note\n[mcp_servers.a]\ncommand = 'single'\n"
        "[mcp_servers.varno]\ncommand = \"r\"\n");
    // Unlike the JSON list, b stays ahead of a. The comment after the first command and the single
    // quotes around the second are TOML syntax and do not show up in the details.
    ASSERT_EQ(discovered.size(), 3u);
    EXPECT_EQ(discovered[0].detail, "two");
    EXPECT_EQ(discovered[1].detail, "single");
    EXPECT_TRUE(discovered[2].isRouterEntry);
    ASSERT_EQ(imported.size(), 2u) << "the router is never imported";
    EXPECT_EQ(imported[0].name, "b");
  }
  // A server with only a url: discovered and imported as a remote server.
  {
    // The headers come once as a sub-table and once as an inline table; both must give the same
    // kind of entry.
    const auto [discovered, imported] = codex(
        "[mcp_servers.r]\nurl = \"https://r.example/mcp\"\n[mcp_servers.r.headers]\n"
        "Authorization = \"Bearer t\"\n[mcp_servers.s]\nurl = \"https://s\"\n"
        "headers = { \"X-Key\" = \"k\", Y = \"y\" }\n");
    ASSERT_EQ(discovered.size(), 2u);
    EXPECT_EQ(discovered[0].detail, "https://r.example/mcp (remote)");
    EXPECT_EQ(discovered[0].fingerprint,
              "cmd:|args:|env:|url:https://r.example/mcp|hdr:Authorization=Bearer t");
    ASSERT_EQ(imported.size(), 2u);
    // entry() gives the JSON form of the import: a remote server has url and headers and no
    // command key.
    EXPECT_EQ(imported[0].entry(), parseJson(R"({"url": "https://r.example/mcp",
                                                  "headers": {"Authorization": "Bearer t"}})"));
    EXPECT_EQ(imported[1].entry(),
              parseJson(R"({"url": "https://s", "headers": {"X-Key": "k", "Y": "y"}})"));
  }
  // Another sub-table is the server's own business, never its command; values of the wrong
  // type count as absent; keys after a foreign array of tables belong to no server.
  {
    const auto [discovered, imported] = codex(
        "[mcp_servers.x]\nargs = [\"a\"]\n[mcp_servers.x.tools]\ncommand = \"t\"\n"
        "[mcp_servers.z]\ncommand = \"z\"\nargs = [\"a\", 1]\nenv = { A = 1 }\n"
        "[[plugins]]\ncommand = \"evil\"\n");
    // Only x and z are servers. The tools sub-table does not add one, and the command under
    // plugins neither adds one nor replaces the command of z.
    ASSERT_EQ(discovered.size(), 2u);
    // x has arguments but no command or url, so discovery shows a dash for it and the import
    // leaves it out.
    EXPECT_EQ(discovered[0].detail, "\u2014");
    ASSERT_EQ(imported.size(), 1u);
    // One number among the arguments drops the whole list, not just that element, and the numeric
    // env value goes the same way, so only the command remains.
    EXPECT_EQ(imported[0].entry(), parseJson(R"({"command": "z"})"));
  }
  // A file that is not TOML lists nothing.
  EXPECT_TRUE(codex("[mcp_servers.x]\ncommand = \"x\"\n[mcp_servers.x]\n").first.empty());
}

}  // namespace
}  // namespace varno
