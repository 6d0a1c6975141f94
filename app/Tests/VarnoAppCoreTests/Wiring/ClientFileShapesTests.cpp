/*
 * Checks that client configuration files, in the many forms people and clients write them, survive
 * being wired to the router and unwired again. Each test writes a file into the temporary home,
 * runs the import, detect, wire or unwire step on it and reads the file back. Wiring moves the
 * client's servers into the store and leaves the "varno" entry in their place; unwiring brings
 * them back while keeping what was added since. A file that can't be rewritten or parsed must stay
 * byte for byte as it was, and the error says why.
 */
#include <gtest/gtest.h>

#include "Managers/Wiring/ServerImport.hpp"
#include "Managers/Wiring/TomlDocument.hpp"
#include "Managers/Wiring/WiringError.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "Wiring/WiringFixture.hpp"

namespace varno {
namespace {

using testing::WiringTest;
using Strings = std::vector<std::string>;

// The arguments that every shape below must yield, however its text spells them.
const Strings everythingArgs = {"/srv/everything/index.js", "stdio"};

// Codex files in the shapes people write by hand, each around one server, "everything".
struct Shape {
  const char* label;
  std::string text;
  std::map<std::string, std::string> env;
};

// Each text must parse to the same server, "everything", run by node with everythingArgs; only env
// may differ. The test compares against those fixed values, so a new shape has to keep them.
const Shape shapes[] = {
    {"as the client writes it",
     "model = \"o3\"\n\n[mcp_servers.everything]\ncommand = \"node\"\n"
     "args = [\"/srv/everything/index.js\", \"stdio\"]\n\n[mcp_servers.everything.env]\n"
     "TOKEN = \"t\"\n",
     {{"TOKEN", "t"}}},
    {"a later header with a comment",
     "[mcp_servers.everything]\ncommand = \"node\"\nargs = [\"/srv/everything/index.js\", "
     "\"stdio\"]\n"
     "[profiles.fast] # quick profile\nmodel = \"o3-mini\"\n",
     {}},
    {"args over several lines",
     "[mcp_servers.everything]\ncommand = \"node\"\nargs = [\n  \"/srv/everything/index.js\",\n"
     "  \"stdio\",\n]\n[profiles.fast]\nmodel = \"o3-mini\"\n",
     {}},
    {"literal strings and comments after values",
     "[mcp_servers.everything]\ncommand = 'node' # from nvm\n"
     "args = ['/srv/everything/index.js', \"stdio\"] # two\nenv = { TOKEN = 't' }\n",
     {{"TOKEN", "t"}}},
    {"a comment after the header",
     "[mcp_servers.everything] # note\ncommand = \"node\"\n"
     "args = [\"/srv/everything/index.js\", \"stdio\"]\n[profiles.fast]\nmodel = \"o3-mini\"\n",
     {}},
    {"spaces inside the brackets",
     "[ mcp_servers.everything ]\ncommand = \"node\"\nargs = [\"/srv/everything/index.js\", "
     "\"stdio\"]\n",
     {}},
    {"dotted keys",
     "model = \"o3\"\nmcp_servers.everything.command = \"node\"\n"
     "mcp_servers.everything.args = [\"/srv/everything/index.js\", \"stdio\"]\n"
     "[profiles.fast]\nmodel = \"o3-mini\"\n",
     {}},
    {"carriage returns",
     "model = \"o3\"\r\n[mcp_servers.everything]\r\ncommand = \"node\"\r\n"
     "args = [\"/srv/everything/index.js\", \"stdio\"]\r\n[profiles.fast]\r\nmodel = "
     "\"o3-mini\"\r\n",
     {}},
};

class ClientFileShapesTest : public WiringTest {
 protected:
  std::filesystem::path codexFile() const { return home_ / ".codex/config.toml"; }
};

TEST_F(ClientFileShapesTest, EveryShapeIsImportedExactlyAndWiredSafely) {
  const auto codex = profile("Codex");
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.label);
    write(codexFile(), shape.text);
    // Gives each shape an empty store. Otherwise "everything" from the previous round would
    // already be there when the next one is imported.
    std::filesystem::remove(home_ / ".agent/router_config.json");

    EXPECT_EQ(ServerImport::collect(codex),
              (std::vector<ServerImport::ImportedServer>{
                  {"everything", "node", everythingArgs, shape.env, std::nullopt, {}}}));
    // A server other than the router is still in the file, so the client does not count as wired
    // yet.
    EXPECT_EQ(manager_->detect(codex), WiringStatus::other);

    EXPECT_EQ(manager_->wire(codex).imported, Strings{"everything"});
    const auto wired = read(codexFile());
    EXPECT_EQ(TomlDocument::parseError(wired), std::nullopt);
    const auto servers = TomlDocument::servers(wired);
    ASSERT_TRUE(servers);
    ASSERT_EQ(servers->size(), 1u);
    EXPECT_EQ(servers->front().name, "varno");
    // Passing no expected servers leaves mcp_servers out of the comparison, which is needed here
    // because wiring replaces that table on purpose.
    EXPECT_EQ(TomlDocument::rewriteProblem(shape.text, wired, std::nullopt), std::nullopt)
        << "every key outside mcp_servers keeps its value:\n"
        << wired;
    // Looks at the raw text as well: the header that follows the server's table must not be
    // swallowed when that table is cut out, even with a comment behind it or a multi-line array
    // before it.
    if (shape.text.find("[profiles.fast]") != std::string::npos) {
      EXPECT_NE(wired.find("[profiles.fast]"), std::string::npos) << wired;
    }
    // Line endings follow the file. The shape with carriage returns must still have them after the
    // rewrite, and the other seven must not gain any.
    const bool crlf = shape.text.find('\r') != std::string::npos;
    EXPECT_EQ(wired.find("\r\n") != std::string::npos, crlf) << wired;
    EXPECT_EQ(manager_->detect(codex), WiringStatus::wired);
  }
}

TEST_F(ClientFileShapesTest, AnInlineServersTableIsRefusedAndLeftAsItIs) {
  const auto codex = profile("Codex");
  const std::string text =
      "mcp_servers = { everything = { command = \"node\", args = [\"/srv/everything/index.js\", "
      "\"stdio\"] } }\n";
  write(codexFile(), text);
  // Reading this form works and finds the server; it is only the rewrite that is refused.
  EXPECT_EQ(ServerImport::collect(codex).size(), 1u);

  try {
    manager_->wire(codex);
    // FAIL records the failure and returns from the test without throwing, so the catch below sees
    // only what wire throws.
    FAIL() << "the wiring went through";
  } catch (const WiringError& error) {
    EXPECT_EQ(error.kind(), WiringError::Kind::unsafeRewrite);
    EXPECT_STREQ(error.what(), ("Varno left " + codexFile().string() +
                                " untouched: its MCP servers are in a form Varno can't rewrite "
                                "safely (mcp_servers is an inline table).")
                                   .c_str());
  }
  // A refusal must leave no trace: the same bytes, no backup file and the same status as before.
  EXPECT_EQ(read(codexFile()), text);
  EXPECT_TRUE(backupsOf(codexFile()).empty());
  EXPECT_EQ(manager_->detect(codex), WiringStatus::other);
}

TEST_F(ClientFileShapesTest, DetectSeesEveryServerBesideTheRouter) {
  const auto codex = profile("Codex");
  const auto router = "command = \"" + routerPath_.string() + "\"\n";
  // Wired means that the router is the only server in the file. A second server counts in whatever
  // form it is written: with a comment after its header, with spaces inside the brackets or as a
  // dotted key. The carriage return case cuts the newline off router before adding its own ending.
  // The last case repeats a header, which TOML forbids, so it is not reported as wired although
  // the router's entry is there.
  const std::pair<std::string, WiringStatus> cases[] = {
      {"[mcp_servers.varno]\n" + router, WiringStatus::wired},
      {"[mcp_servers.varno]\n" + router + "[mcp_servers.x] # note\ncommand = \"x\"\n",
       WiringStatus::other},
      {"[mcp_servers.varno]\n" + router + "[ mcp_servers.x ]\ncommand = \"x\"\n",
       WiringStatus::other},
      {"mcp_servers.x.command = \"x\"\n[mcp_servers.varno]\n" + router, WiringStatus::other},
      {"[mcp_servers.varno]\r\n" + router.substr(0, router.size() - 1) + "\r\n",
       WiringStatus::wired},
      {"[mcp_servers.varno]\n" + router + "[mcp_servers.varno]\n", WiringStatus::other},
  };
  for (const auto& [text, status] : cases) {
    write(codexFile(), text);
    EXPECT_EQ(manager_->detect(codex), status) << text;
  }
}

TEST_F(ClientFileShapesTest, UnwiringKeepsWhatTheClientWroteSinceTheWiring) {
  // Claude Code keeps writing its own state into its file.
  const auto claude = profile("ClaudeCode");
  const auto claudeFile = home_ / ".claude.json";
  write(claudeFile, R"({"numStartups": 1, "mcpServers": {"a": {"command": "npx"}}})");
  manager_->wire(claude);
  // Starts from the wired file, as a running client would, so the router's entry is still in it
  // when the new keys are added.
  auto state = parseJson(read(claudeFile));
  state["numStartups"] = 2;
  state["projects"] = AnyCodable::object({{"/w", AnyCodable::object()}});
  state["mcpServers"]["added"] = AnyCodable::object({{"command", "later"}});
  write(claudeFile, prettyJson(state, false));

  manager_->unwire(claude);
  const auto unwired = parseJson(read(claudeFile));
  EXPECT_EQ(unwired["numStartups"], 2);
  EXPECT_TRUE(unwired.contains("projects"));
  // The result merges both sides: "a" returns from before the wiring, "added" stays from after it,
  // and the router's entry is gone.
  EXPECT_EQ(unwired["mcpServers"], parseJson(R"({"a": {"command": "npx"},
                                                  "added": {"command": "later"}})"));

  // Codex: a table added after the wiring stays, the original servers come back.
  const auto codex = profile("Codex");
  const std::string original =
      "model = \"o3\"\n\n# my tools\n[mcp_servers.everything]\ncommand = \"node\" # nvm\n";
  write(codexFile(), original);
  manager_->wire(codex);
  // Appends to the wired text, so the file now differs from what the wiring wrote and can't simply
  // be replaced by the backup without losing this table.
  write(codexFile(), read(codexFile()) + "\n[profiles.x]\nmodel = \"m\"\n");
  manager_->unwire(codex);
  const auto text = read(codexFile());
  // Compares by value against the original plus the new table, so differences in blank lines don't
  // matter.
  EXPECT_EQ(TomlDocument::rewriteProblem(original + "[profiles.x]\nmodel = \"m\"\n", text,
                                         TomlDocument::ExpectedServers{{original}, false}),
            std::nullopt)
      << text;
  // A comment is not a TOML value, so the comparison above can't notice its loss. Finding it in
  // the text shows that the server's original lines came back, not newly written ones.
  EXPECT_NE(text.find("command = \"node\" # nvm"), std::string::npos) << "its own lines";
  EXPECT_EQ(manager_->detect(codex), WiringStatus::other);

  // Unchanged since the wiring: the backup's own bytes.
  manager_->wire(codex);
  // Writes the same bytes again. The file has been touched but its content is what the wiring
  // left, so it must still count as unchanged.
  write(codexFile(), read(codexFile()));
  manager_->unwire(codex);
  // Here text is the file as it stood before this second wiring, with the profiles.x table already
  // in it.
  EXPECT_EQ(read(codexFile()), text);
}

TEST_F(ClientFileShapesTest, AnUnparseableFileFallsBackToTheWholeBackup) {
  const auto codex = profile("Codex");
  const std::string original = "[mcp_servers.everything]\ncommand = \"node\"\n";
  write(codexFile(), original);
  manager_->wire(codex);
  // With no closing bracket there is nothing to parse and so nothing to merge. Unwiring then
  // restores the file from before the wiring, and the broken content is dropped.
  write(codexFile(), "[broken\n");
  manager_->unwire(codex);
  EXPECT_EQ(read(codexFile()), original);

  const auto cursor = profile("Cursor");
  const auto cursorFile = home_ / ".cursor/mcp.json";
  // The same rule for a JSON client: a lone brace can't be parsed, so the exact original text is
  // expected back, including its spacing.
  write(cursorFile, R"({"mcpServers": {"a": {"command": "npx"}}})");
  manager_->wire(cursor);
  write(cursorFile, "{");
  manager_->unwire(cursor);
  EXPECT_EQ(read(cursorFile), R"({"mcpServers": {"a": {"command": "npx"}}})");
}

TEST_F(ClientFileShapesTest, AFileThatIsNotTomlIsNeverWired) {
  const auto codex = profile("Codex");
  // Each line is valid alone, but defining the same table twice is not valid TOML. Only a parse of
  // the whole document finds this.
  const std::string text = "[mcp_servers.x]\ncommand = \"x\"\n[mcp_servers.x]\n";
  write(codexFile(), text);
  try {
    manager_->wire(codex);
    FAIL() << "the wiring went through";
  } catch (const WiringError& error) {
    EXPECT_EQ(error.kind(), WiringError::Kind::unparseableConfig);
    EXPECT_EQ(error.fileName(), "config.toml");
    // Calling rfind with position 0 tests whether the reason starts with this text. What follows
    // the parenthesis is left open, so the parser's own wording can change.
    EXPECT_EQ(error.reason().rfind("it isn't valid TOML (", 0), 0u) << error.reason();
  }
  EXPECT_EQ(read(codexFile()), text);
}

}  // namespace
}  // namespace varno
