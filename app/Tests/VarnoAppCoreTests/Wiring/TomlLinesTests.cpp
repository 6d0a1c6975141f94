/*
 * Pins the line-based editing of TOML text, with which server tables are removed, picked out or
 * renamed while the text around them stays as the user wrote it. The header functions turn a line
 * into a normalised dotted name, and isUnder decides whether such a name belongs to a prefix; the
 * removal and renaming tests show the same rule at work on whole texts. The last test covers the
 * other direction, spelling strings and keys for output.
 */
#include <gtest/gtest.h>

#include "Managers/Wiring/TomlLines.hpp"

namespace varno {
namespace {

TEST(TomlLinesTest, HeaderRule) {
  const struct {
    const char* line;
    std::optional<std::string> table;
    std::optional<std::string> array;
  } cases[] = {
      {"[mcp_servers.a]", "mcp_servers.a", std::nullopt},
      {" \t[mcp_servers.a.env]\t ", "mcp_servers.a.env", std::nullopt},
      {"[ mcp_servers . a ] # note", "mcp_servers.a", std::nullopt},
      {"[mcp_servers.\"a\"]", "mcp_servers.a", std::nullopt},
      {"[mcp_servers.'a b']", "mcp_servers.\"a b\"", std::nullopt},
      {"[mcp_servers.a]\r", "mcp_servers.a", std::nullopt},
      {"[]", std::nullopt, std::nullopt},
      {"[[profiles]]", std::nullopt, "profiles"},
      {"  [[mcp_servers.a.tools]] # t", std::nullopt, "mcp_servers.a.tools"},
      {"[model] x", std::nullopt, std::nullopt},
      {"args = [\"a\"]", std::nullopt, std::nullopt},
      {"[", std::nullopt, std::nullopt},
      {"[[x]", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  // Both parsers see each line, and at most one may accept it. Names are normalised: blanks around
  // dots go, "a" in quotes becomes a, and 'a b' becomes "a b" in double quotes because it can't be
  // bare. A comment or carriage return may follow the closing bracket, but other text, as in
  // "[model] x", means the line is no header.
  for (const auto& c : cases) {
    EXPECT_EQ(TomlLines::tableHeader(c.line), c.table) << c.line;
    EXPECT_EQ(TomlLines::arrayTableHeader(c.line), c.array) << c.line;
  }
  // A name is under a prefix if it equals it or goes on with a dot. Comparing characters alone
  // would let mcp_servers_extra pass as a server table.
  EXPECT_TRUE(TomlLines::isUnder("mcp_servers", "mcp_servers"));
  EXPECT_TRUE(TomlLines::isUnder("mcp_servers.a.env", "mcp_servers"));
  EXPECT_FALSE(TomlLines::isUnder("mcp_servers_extra", "mcp_servers"));
  EXPECT_FALSE(TomlLines::isUnder("mcp", "mcp_servers"));
  EXPECT_FALSE(TomlLines::isUnder("mcp_servers.varno-old", "mcp_servers.varno"));
}

TEST(TomlLinesTest, RemovesServerTablesAndKeepsTheRest) {
  const std::string text =
      "model = \"o3\"\n"
      "[model]\n"
      "name = \"x\"\n"
      "\n"
      "[mcp_servers.a]\n"
      "command = \"npx\"\n"
      "# a comment inside the table\n"
      "\n"
      "  [mcp_servers.a.env]\n"
      "TOKEN = \"t\"\n"
      "[mcp_servers]\n"
      "[profile]\n"
      "p = 1\n"
      "[mcp_servers.b]\n"
      "command = \"b\"\n"
      "\n\n\n";
  // The blank line before [mcp_servers.a] belongs to [model] and stays, while the comment inside
  // the server table goes with it. No line break follows p = 1, since the lines after it were
  // dropped to the end.
  EXPECT_EQ(TomlLines::removeTables(text, "mcp_servers"),
            "model = \"o3\"\n[model]\nname = \"x\"\n\n[profile]\np = 1")
      << "the blank lines at the end belonged to the last, dropped table";
  EXPECT_EQ(
      TomlLines::removeTables("[mcp_servers.a]\nx = 1\n[profile]\np = 1\n\n\n", "mcp_servers"),
      "[profile]\np = 1\n")
      << "a run of line breaks at the end is cut to one";
}

TEST(TomlLinesTest, ArrayTablesOutsideTheServersEndTheRemoval) {
  // Removal is decided anew at each header: [[profiles]] ends it, [[mcp_servers.a.tools]] starts
  // it again, and the second [[profiles]] ends it once more.
  const std::string text =
      "[mcp_servers.a]\n"
      "command = \"a\"\n"
      "[[profiles]]\n"
      "name = \"work\"\n"
      "[[mcp_servers.a.tools]]\n"
      "name = \"t\"\n"
      "[[profiles]]\n"
      "name = \"home\"";
  EXPECT_EQ(TomlLines::removeTables(text, "mcp_servers"),
            "[[profiles]]\nname = \"work\"\n[[profiles]]\nname = \"home\"");
}

TEST(TomlLinesTest, RemovesOnlyTheNamedServer) {
  const std::string text =
      "[mcp_servers.varno]\ncommand = \"r\"\n\n[mcp_servers.varno.env]\nPATH = \"p\"\n"
      "[mcp_servers.varnox]\ncommand = \"x\"\n";
  EXPECT_EQ(TomlLines::removeTables(text, "mcp_servers.varno"),
            "[mcp_servers.varnox]\ncommand = \"x\"\n");
  EXPECT_EQ(TomlLines::removeTables("", "mcp_servers"), "");
}

TEST(TomlLinesTest, CarriageReturnsKeepTheirLineEnding) {
  // The closing run of breaks is cut to one whole \r\n, never to half of one. For mixed text whose
  // first break is a plain \n, the answer is \n.
  const std::string text = "a = 1\r\n[mcp_servers.a]\r\ncommand = \"a\"\r\n[b]\r\nc = 2\r\n\r\n";
  EXPECT_EQ(TomlLines::removeTables(text, "mcp_servers"), "a = 1\r\n[b]\r\nc = 2\r\n");
  EXPECT_EQ(TomlLines::lineEnding(text), "\r\n");
  EXPECT_EQ(TomlLines::lineEnding("a\nb\r\n"), "\n");
}

TEST(TomlLinesTest, DottedKeysAndMultiLineValuesGoWithTheirServer) {
  // The servers are spelled in three ways here: dotted keys at the top, an array over several
  // lines, and an inline table under [mcp_servers]. The array must go up to its closing bracket,
  // or a stray "]" would be left behind.
  const std::string text =
      "mcp_servers.x.command = \"node\"\n"
      "mcp_servers.x.args = [\n"
      "  \"[mcp_servers.fake]\",\n"
      "]\n"
      "note = \"\"\"\n"
      "[mcp_servers.y]\n"
      "\"\"\"\n"
      "[mcp_servers]\n"
      "z = { command = \"z\" }\n"
      "[profiles.fast] # quick profile\n"
      "model = 'o3'\n";
  EXPECT_EQ(
      TomlLines::removeTables(text, "mcp_servers"),
      "note = \"\"\"\n[mcp_servers.y]\n\"\"\"\n[profiles.fast] # quick profile\nmodel = 'o3'\n")
      << "a header-like line inside a multi-line string is text, not a header";
  // Under [mcp_servers], varno.command means mcp_servers.varno.command, so that line goes while
  // the header stays for keep.
  EXPECT_EQ(TomlLines::removeTables("[mcp_servers]\nvarno.command = \"r\"\nkeep = {}\n",
                                    "mcp_servers.varno"),
            "[mcp_servers]\nkeep = {}\n");
  // The reverse of removal: it returns the text under the prefix, minus the tables named in the
  // list.
  EXPECT_EQ(TomlLines::tablesUnder("[a]\n[mcp_servers.x]\nc = 1\n[mcp_servers.varno]\nc = 2\n[b]\n",
                                   "mcp_servers", {"mcp_servers.varno"}),
            "[mcp_servers.x]\nc = 1");
}

TEST(TomlLinesTest, RenamesHeadersUnderAPrefix) {
  // A matching header is written anew after its indentation, so the comment "# old" behind it is
  // lost. marrowby-routers has no dot after the prefix and keeps its name.
  const auto renamed = TomlLines::renameTablePrefix(
      "[model]\n  [mcp_servers.marrowby-router] # old\ncommand = \"r\"\n"
      "[mcp_servers.marrowby-router.env]\n[mcp_servers.marrowby-routers]\n",
      "mcp_servers.marrowby-router", "mcp_servers.varno");
  EXPECT_TRUE(renamed.changed);
  EXPECT_EQ(renamed.text,
            "[model]\n  [mcp_servers.varno]\ncommand = \"r\"\n"
            "[mcp_servers.varno.env]\n[mcp_servers.marrowby-routers]\n");

  const auto indented = TomlLines::renameTablePrefix("\t[mcp_servers.old]  \nx = 1",
                                                     "mcp_servers.old", "mcp_servers.new");
  EXPECT_EQ(indented.text, "\t[mcp_servers.new]\nx = 1");
  EXPECT_FALSE(TomlLines::renameTablePrefix("[a]\n", "mcp_servers.old", "x").changed);
}

TEST(TomlLinesTest, QuotingAndKeys) {
  EXPECT_EQ(TomlLines::quoted("/home/u/.agent/bin/quorl-mcp-router"),
            "\"/home/u/.agent/bin/quorl-mcp-router\"");
  // The input is C:\a"b\" once C++ has read it; every backslash and quote in it gains a backslash.
  EXPECT_EQ(TomlLines::quoted("C:\\a\"b\\\""), "\"C:\\\\a\\\"b\\\\\\\"\"");
  EXPECT_EQ(TomlLines::quoted("a\nb\tc\x01"), "\"a\\nb\tc\\u0001\"");
  EXPECT_EQ(TomlLines::quoted("caf\u00e9"), "\"caf\u00e9\"");

  EXPECT_EQ(TomlLines::key("a-b_1"), "a-b_1");
  EXPECT_EQ(TomlLines::key("caf\u00e9"), "\"caf\u00e9\"") << "bare keys are ASCII only";
  EXPECT_EQ(TomlLines::key("A.B"), "\"A.B\"");
  // A bare key needs at least one character, so the empty key is quoted.
  EXPECT_EQ(TomlLines::key(""), "\"\"");
}

}  // namespace
}  // namespace varno
