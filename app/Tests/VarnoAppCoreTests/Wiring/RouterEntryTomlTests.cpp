/*
 * Checks how the router's entry is written to, found in and renamed within a TOML config, working
 * on text alone without touching files. block() renders the router's tables, wiredText() puts them
 * after whatever is kept of the existing text, and routerCommand() reads the command back.
 * Expected texts are compared character by character, so blank lines and line endings are part of
 * the contract.
 */
#include <gtest/gtest.h>

#include "Managers/Wiring/RouterEntryToml.hpp"

namespace varno {
namespace {

const std::map<std::string, WiringEntryValue> noExtras;

TEST(RouterEntryTomlTest, TheBlockEscapesOnlyBackslashesAndQuotes) {
  const std::map<std::string, WiringEntryValue> extras = {
      {"timeout", WiringEntryValue::integer(30)},
      {"enabled", WiringEntryValue::boolean(true)},
      {"note", WiringEntryValue::string("a\"b")}};
  // The extras are passed with timeout first but come out as enabled, note, timeout, because the
  // map sorts its keys. They stand before the env header, since in TOML a key after that header
  // would belong to the env table. The block ends without a newline.
  EXPECT_EQ(RouterEntryToml::block("/h/a \"q\"\\b/quorl-mcp-router", "/x:/y", extras),
            "[mcp_servers.varno]\n"
            "command = \"/h/a \\\"q\\\"\\\\b/quorl-mcp-router\"\n"
            "args = []\n"
            "enabled = true\n"
            "note = \"a\\\"b\"\n"
            "timeout = 30\n"
            "\n"
            "[mcp_servers.varno.env]\n"
            "PATH = \"/x:/y\"");
}

TEST(RouterEntryTomlTest, WiringReplacesEveryServerTableAndKeepsTheRest) {
  const auto block = RouterEntryToml::block("/r/quorl-mcp-router", "/p", noExtras) + "\n";
  EXPECT_EQ(RouterEntryToml::wiredText("", "/r/quorl-mcp-router", "/p", noExtras), block);
  EXPECT_EQ(RouterEntryToml::wiredText("\n\n[mcp_servers]\nx = 1\n\n", "/r/quorl-mcp-router", "/p",
                                       noExtras),
            block);
  // A dropped table reaches to the next header, so its comment and blank line go too. White space
  // around the kept text is trimmed, and one blank line separates it from the block.
  EXPECT_EQ(RouterEntryToml::wiredText("  a = 1\n[mcp_servers.x]\n# gone\n\n[[keep]]\nb = 2\n\n",
                                       "/r/quorl-mcp-router", "/p", noExtras),
            "a = 1\n[[keep]]\nb = 2\n\n" + block);

  // A file with carriage returns keeps them, the router's lines included.
  const auto crlf = RouterEntryToml::wiredText("a = 1\r\n[mcp_servers.x]\r\ncommand = \"c\"\r\n",
                                               "/r/quorl-mcp-router", "/p", noExtras);
  EXPECT_EQ(crlf,
            "a = 1\r\n\r\n[mcp_servers.varno]\r\ncommand = \"/r/quorl-mcp-router\"\r\nargs = []\r\n"
            "\r\n[mcp_servers.varno.env]\r\nPATH = \"/p\"\r\n");
  // The carriage return at the end of the line must not become part of the command.
  EXPECT_EQ(RouterEntryToml::routerCommand(crlf), "/r/quorl-mcp-router");
}

TEST(RouterEntryTomlTest, RouterTablesAreFoundByTheirExactNames) {
  // The value itself holds an equals sign, so only the first one on the line separates key and
  // value.
  EXPECT_EQ(RouterEntryToml::routerCommand("[mcp_servers.varno]\n  command  =  \"a=b\"  \n"),
            "a=b");
  EXPECT_EQ(RouterEntryToml::routerCommand("[mcp_servers.varno]\ncommand = '/a/b' # nvm\n"), "/a/b")
      << "the value the client reads";
  // An empty string means that the router's table is there without a usable command; nullopt means
  // that there is no such table or that the text does not parse.
  EXPECT_EQ(RouterEntryToml::routerCommand("[mcp_servers.varno]\ncommand = 3\n"), "");
  EXPECT_EQ(RouterEntryToml::routerCommand("[mcp_servers.varno]\ncommand = \"unterminated\n"),
            std::nullopt);
  EXPECT_EQ(RouterEntryToml::routerCommand("[mcp_servers.varnox]\ncommand = \"a\"\n"),
            std::nullopt);
  EXPECT_EQ(RouterEntryToml::routerCommand("[mcp_servers.varno.env]\ncommand = \"a\"\n"), "")
      << "the router's table without a command of its own";

  EXPECT_TRUE(RouterEntryToml::containsRouterTable("[mcp_servers.varno.env]\n"));
  EXPECT_TRUE(RouterEntryToml::containsRouterTable(" [mcp_servers.marrowby-router] \n"));
  EXPECT_FALSE(RouterEntryToml::containsRouterTable("[mcp_servers.varnox]\n# [mcp_servers.varno]"));
}

TEST(RouterEntryTomlTest, TheLegacyTableIsRenamedOrDropped) {
  // Only the exact legacy name and its sub-tables are renamed. The indentation before a header
  // survives, and a longer name that merely begins the same way is left alone.
  const auto renamed = RouterEntryToml::migratedLegacyTables(
      "[mcp_servers.marrowby-router]\ncommand = \"c\"\n  [mcp_servers.marrowby-router.env]\n"
      "[mcp_servers.marrowby-routerx]\n");
  EXPECT_TRUE(renamed.changed);
  EXPECT_EQ(renamed.text,
            "[mcp_servers.varno]\ncommand = \"c\"\n  [mcp_servers.varno.env]\n"
            "[mcp_servers.marrowby-routerx]\n");

  const auto unchanged = RouterEntryToml::migratedLegacyTables("[mcp_servers.varno]\n");
  EXPECT_FALSE(unchanged.changed);
  EXPECT_EQ(unchanged.text, "[mcp_servers.varno]\n");
}

}  // namespace
}  // namespace varno
