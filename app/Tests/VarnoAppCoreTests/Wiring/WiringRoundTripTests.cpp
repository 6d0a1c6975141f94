/*
 * Exercises wiring a client's config file to the router and unwiring it again, checking the file,
 * the detected status and the imported servers along the way. The usual path is to write a file
 * under home_, call wire, perhaps edit the file as its user or client would, then call unwire and
 * compare. The table of clients and the fixture's text builders let one test body cover JSON and
 * TOML; servers are read back through ServerImport. Rounds of a loop share one home_, so several
 * of them delete files, backups or the stored router config before the next round.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Managers/Wiring/ServerImport.hpp"
#include "Wiring/WiringFixture.hpp"

namespace varno {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::WiringTest;

// The ways a client's file is written: each JSON client's key path, and TOML with either line
// ending.
struct RoundTripClient {
  // Looked up with profile(), and compared with "ZCode" to choose the nested JSON layout.
  const char* id;
  const char* file;
  // JSON rows hold "\n" so that the traces of the tests do not label them CRLF; the text built for
  // them ignores it.
  const char* ending;  // TOML only
};

const RoundTripClient roundTripClients[] = {
    {"Cursor", ".cursor/mcp.json", "\n"},
    {"ZCode", ".zcode/cli/config.json", "\n"},
    {"Codex", ".codex/config.toml", "\n"},
    {"Codex", ".codex/config.toml", "\r\n"},
};

class WiringRoundTripTest : public WiringTest {
 protected:
  // The format follows from the file's extension, so a row needs no flag of its own; whatever does
  // not end in ".toml" is treated as JSON.
  static bool isToml(const RoundTripClient& client) {
    return std::string_view(client.file).ends_with(".toml");
  }

  // `lines` joined with the client's line ending.
  static std::string toml(const RoundTripClient& client, std::initializer_list<const char*> lines) {
    // The ending follows the last line too, and an empty string gives a blank line: {"model =
    // \"o3\"", ""} with CRLF becomes the setting followed by two CRLFs.
    std::string text;
    for (const auto* line : lines) text += std::string(line) + client.ending;
    return text;
  }

  // A file listing the given servers ({name, extra JSON members / TOML lines}), beside any other
  // members or settings given.
  static std::string serversFile(const RoundTripClient& client,
                                 const std::vector<std::pair<std::string, std::string>>& servers) {
    if (isToml(client)) {
      // The setting has to come before the first table header, as a TOML key after a header
      // belongs to that table. A server {"a", "command = \"a\""} then adds its header line and its
      // command line.
      std::string text = toml(client, {"model = \"o3\"", ""});
      for (const auto& [name, lines] : servers)
        text += "[mcp_servers." + name + "]" + client.ending + lines + client.ending;
      return text;
    }
    // Names and members are pasted in unescaped, so callers must pass text that is already valid
    // JSON. An empty server list still gives a valid file with an empty object.
    std::string list;
    for (const auto& [name, members] : servers) {
      if (!list.empty()) list += ", ";
      list += "\"" + name + "\": {" + members + "}";
    }
    // ZCode keeps its servers one level deeper, under "mcp" and then "servers", so three braces
    // are open after the prefix instead of two, and three must close.
    return std::string_view(client.id) == "ZCode"
               ? R"({"theme": "dark", "mcp": {"servers": {)" + list + "}}}"
               : R"({"theme": "dark", "mcpServers": {)" + list + "}}";
  }

  // The environment of the named server, read the way an import reads it, so one check serves both
  // formats. A server that is not listed records a failure without stopping the test; the empty
  // map alone would look like a server without variables.
  std::map<std::string, std::string> envOf(const std::filesystem::path& file,
                                           const ClientProfile& client, const std::string& name) {
    for (const auto& server : ServerImport::readServers(file, client)) {
      if (server.name == name) return server.env;
    }
    ADD_FAILURE() << name << " is not listed";
    return {};
  }
};

TEST_F(WiringRoundTripTest, ATokenTheClientReadsFromItsEnvironmentIsImportedAndGivenBack) {
  for (const std::string ending : {"\n", "\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(ending));
    const auto file = home_ / ".codex/config.toml";
    const std::string original =
        "model = \"o3\"" + ending + ending + "[mcp_servers.tok]" + ending +
        "url = \"https://t.example/mcp\"" + ending + "bearer_token_env_var = \"TOK\"" + ending +
        ending + "[mcp_servers.tok.env_http_headers]" + ending + "X-Team = \"TEAM\"" + ending;
    write(file, original);
    // The second round must import "tok" by itself, not lean on what the first round stored.
    // Removing a file that does not exist does nothing, so the first round passes here too.
    std::filesystem::remove(home_ / ".agent/router_config.json");

    EXPECT_EQ(manager_->wire(profile("Codex")).imported, (std::vector<std::string>{"tok"}));
    // The store must hold references and not values: bearer_token_env_var = "TOK" becomes an
    // Authorization header of "Bearer ${env:TOK}", while the X-Team header takes "${env:TEAM}"
    // without a prefix. The whole entry is compared, so a leftover TOML key would fail as well.
    const auto store = parseJson(read(home_ / ".agent/router_config.json"));
    EXPECT_EQ(store["mcpServers"]["tok"], parseJson(R"({"url": "https://t.example/mcp",
        "headers": {"Authorization": "Bearer ${env:TOK}", "X-Team": "${env:TEAM}"}})"));

    manager_->unwire(profile("Codex"));
    EXPECT_EQ(read(file), original);
  }

  // The client that names variables as "${NAME}" gets the same store entry.
  write(home_ / ".claude.json", R"({"mcpServers": {"tok2": {"type": "http",
      "url": "https://t.example/mcp", "headers": {"Authorization": "Bearer ${TOK}"}}}})");
  const auto imported = ServerImport::collect(profile("ClaudeCode"));
  // Stops the test here, since the next check indexes the first element.
  ASSERT_EQ(imported.size(), 1u);
  EXPECT_EQ(imported[0].headers,
            (std::map<std::string, std::string>{{"Authorization", "Bearer ${env:TOK}"}}));
}

TEST_F(WiringRoundTripTest, AClientIsWiredOnlyWhileTheRouterIsItsOnlyServer) {
  const std::string router = "/x/quorl-mcp-router";
  for (const auto& client : roundTripClients) {
    SCOPED_TRACE(std::string(client.id) + (std::string_view(client.ending) == "\n" ? "" : " CRLF"));
    const auto file = home_ / client.file;
    const std::pair<std::string, std::string> routerEntry =
        isToml(client) ? std::pair{std::string("varno"), "command = \"" + router + "\""}
                       : std::pair{std::string("varno"), "\"command\": \"" + router + "\""};
    const std::pair<std::string, std::string> other =
        isToml(client) ? std::pair{std::string("a"), std::string("command = \"a\"")}
                       : std::pair{std::string("a"), std::string("\"command\": \"a\"")};

    // The same file is judged with and without the second server: the router beside "a" is other,
    // the router alone is wired. The theme or model setting is present both times, so settings
    // that are not servers must not affect the status.
    write(file, serversFile(client, {routerEntry, other}));
    EXPECT_EQ(manager_->detect(profile(client.id)), WiringStatus::other);
    write(file, serversFile(client, {routerEntry}));
    EXPECT_EQ(manager_->detect(profile(client.id)), WiringStatus::wired);
    // Both Codex rows use the same path, so the folder goes before the next row.
    std::filesystem::remove_all(file.parent_path());
  }
}

TEST_F(WiringRoundTripTest, UnwiringKeepsTodaysDefinitionOfAServerTheBackupAlsoHolds) {
  for (const auto& client : roundTripClients) {
    SCOPED_TRACE(std::string(client.id) + (std::string_view(client.ending) == "\n" ? "" : " CRLF"));
    const auto file = home_ / client.file;
    const auto wiring = profile(client.id);
    // Gives the name and the body in the client's own syntax, with only the value of K varying.
    // For TOML and "old" the body is the command line, the client's line ending, then env = { K =
    // "old" }.
    const auto server = [&](const char* value) {
      return isToml(client)
                 ? std::pair{std::string("a"), "command = \"a\"" + std::string(client.ending) +
                                                   "env = { K = \"" + value + "\" }"}
                 : std::pair{std::string("a"),
                             std::string(R"("command": "a", "env": {"K": ")") + value + "\"}"};
    };
    write(file, serversFile(client, {server("old")}));
    manager_->wire(wiring);

    // The user adds the server again while wired, with a new value.
    const auto wired = read(file);
    if (isToml(client)) {
      // The body is appended under a header written here. A second [mcp_servers.a] is valid TOML
      // only because wiring took the first one out; a table may not be defined twice.
      write(file, wired + client.ending + "[mcp_servers.a]" + client.ending + server("new").second +
                      client.ending);
    } else {
      auto root = nlohmann::json::parse(wired);
      // This must be a reference into root: with a copy, the new server would never reach the text
      // dumped below.
      auto& servers =
          std::string_view(client.id) == "ZCode" ? root["mcp"]["servers"] : root["mcpServers"];
      servers["a"] = {{"command", "a"}, {"env", {{"K", "new"}}}};
      write(file, root.dump());
    }

    manager_->unwire(wiring);
    // Today's "new" has to win. Simply bringing the backup back would give K = "old".
    EXPECT_EQ(envOf(file, wiring, "a"), (std::map<std::string, std::string>{{"K", "new"}}));
    std::filesystem::remove_all(file.parent_path());
  }
}

// Only TOML is tried, since standard JSON has no comments. Each ending goes through two wirings of
// the same file: one left alone, which must come back byte for byte, and one edited in between,
// which must keep the edit.
TEST_F(WiringRoundTripTest, ACommentEditedWhileWiredSurvivesUnwiring) {
  for (const auto* ending : {"\n", "\r\n"}) {
    SCOPED_TRACE(std::string_view(ending) == "\n" ? "LF" : "CRLF");
    const RoundTripClient client{"Codex", ".codex/config.toml", ending};
    const auto file = home_ / client.file;
    const auto codex = profile("Codex");
    const auto original =
        toml(client, {"# my settings", "model = \"o3\"", "", "[mcp_servers.a]", "command = \"a\""});

    // Untouched since the wiring: the backup's own bytes come back.
    write(file, original);
    manager_->wire(codex);
    manager_->unwire(codex);
    EXPECT_EQ(read(file), original);

    // Values unchanged, but the user edited the comment: the edit stays.
    manager_->wire(codex);
    auto edited = read(file);
    // 13 is the length of "# my settings", so exactly the old comment is replaced. Had wiring
    // dropped the comment, find would return npos and replace would throw, failing the test.
    edited.replace(edited.find("# my settings"), 13, "# my edited settings");
    write(file, edited);
    manager_->unwire(codex);
    const auto unwired = read(file);
    // The line ending is part of the match, so a CRLF file whose lines were rewritten with LF
    // fails too.
    EXPECT_THAT(unwired, HasSubstr("# my edited settings" + std::string(ending)));
    EXPECT_THAT(unwired, Not(HasSubstr("varno")));
    // One server means that "a" is back, is not doubled, and has no router entry beside it.
    EXPECT_EQ(ServerImport::readServers(file, codex).size(), 1u);
    std::filesystem::remove_all(file.parent_path());
  }
}

TEST_F(WiringRoundTripTest, WiringAClientWithoutAFileIsUndoneWithoutATrace) {
  struct Case {
    const char* id;
    const char* file;
    const char* firstFolder;  // the outermost folder the wiring makes
  };
  const Case cases[] = {
      {"Cursor", ".cursor/mcp.json", ".cursor"},
      {"ZCode", ".zcode/cli/config.json", ".zcode"},
      {"Codex", ".codex/config.toml", ".codex"},
      {"ClaudeCode", ".claude.json", nullptr},
      {"Antigravity", ".gemini/config/mcp_config.json", ".gemini"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.id);
    const auto wiring = profile(entry.id);
    const auto file = home_ / entry.file;

    // Two wirings without an unwiring between them must still be undone by one unwire. The second
    // wiring finds the file the first one made and backs it up, although that file was never the
    // user's.
    for (const int wirings : {1, 2}) {
      for (int i = 0; i < wirings; ++i) manager_->wire(wiring);
      // Without this, a wiring that wrote nothing would pass the check below that the file is
      // gone.
      ASSERT_TRUE(std::filesystem::exists(file));
      manager_->unwire(wiring);
      EXPECT_FALSE(std::filesystem::exists(file)) << wirings << " wirings";
      // Null for ClaudeCode, whose file lies directly in home_, so no folder is made for it.
      if (entry.firstFolder) {
        // Only the backup of the second wiring may keep the folder.
        EXPECT_EQ(std::filesystem::exists(home_ / entry.firstFolder), wirings == 2);
      }
      EXPECT_EQ(manager_->detect(wiring), WiringStatus::notConfigured);
      // Backups left by this round would still be there for the next one, whose unwiring must rest
      // on its own wirings alone.
      for (const auto& each : wiring.configPaths) {
        for (const auto& backup : backupsOf(each)) std::filesystem::remove(backup);
      }
    }
  }

  // What the client wrote into the file meanwhile stays; only the wiring's keys go.
  const auto claude = profile("ClaudeCode");
  const auto file = home_ / ".claude.json";
  manager_->wire(claude);
  auto root = nlohmann::json::parse(read(file));
  // The file began as the wiring's own, but with this key in it unwiring may no longer delete it.
  root["numStartups"] = 3;
  write(file, root.dump());
  manager_->unwire(claude);
  // The emptied server list has to go along with the router entry. The file that remains names no
  // router, so its status is other, whereas a missing file gave notConfigured above.
  EXPECT_EQ(read(file), "{\n  \"numStartups\" : 3\n}");
  EXPECT_EQ(manager_->detect(claude), WiringStatus::other);

  // A file the client made after an unwiring is the client's, whatever the wiring did before.
  std::filesystem::remove(file);
  manager_->wire(claude);
  // The file is deleted while still wired, with no unwiring. That the earlier wiring created a
  // file must not make the last unwire delete this one, whose empty server list has to return
  // exactly as written.
  std::filesystem::remove(file);
  write(file, R"({"mcpServers": {}})");
  manager_->wire(claude);
  manager_->unwire(claude);
  EXPECT_EQ(read(file), R"({"mcpServers": {}})");
}

TEST_F(WiringRoundTripTest, ATomlFileWithAByteOrderMarkIsWiredAndComesBackWithIt) {
  // The UTF-8 byte order mark counts as one only at the very start of a file, so the cases put it
  // ahead of the first line.
  const std::string mark = "\xEF\xBB\xBF";
  for (const auto* ending : {"\n", "\r\n"}) {
    const RoundTripClient client{"Codex", ".codex/config.toml", ending};
    // The mark before a setting, and before a server's table, where a line-wise reading would
    // not see the table's header.
    const std::pair<std::string, std::string> cases[] = {
        {mark + toml(client, {"model = \"o3\"", "", "[mcp_servers.a]", "command = \"a\""}),
         mark + "model = \"o3\"" + ending},
        {mark + toml(client, {"[mcp_servers.a]", "command = \"a\"", "", "[profiles.fast]",
                              "model = \"m\""}),
         mark + "[profiles.fast]" + ending},
    };
    // Each pair is the original text and how the wired file must begin. In the second case the
    // server's table goes together with the blank line after it, so [profiles.fast] follows the
    // mark directly.
    for (const auto& [original, wiredStart] : cases) {
      SCOPED_TRACE(::testing::PrintToString(original));
      const auto file = home_ / client.file;
      const auto codex = profile("Codex");
      write(file, original);

      EXPECT_EQ(manager_->wire(codex).imported, std::vector<std::string>{"a"});
      const auto wired = read(file);
      EXPECT_TRUE(wired.starts_with(wiredStart)) << wired;
      EXPECT_THAT(wired, Not(HasSubstr("[mcp_servers.a]")));
      EXPECT_EQ(manager_->detect(codex), WiringStatus::wired);

      manager_->unwire(codex);
      EXPECT_EQ(read(file), original);
      std::filesystem::remove_all(file.parent_path());
      // Each of the four rounds, two endings by two cases, expects "a" to be imported anew, so
      // neither the file nor the store may carry over.
      std::filesystem::remove(home_ / ".agent/router_config.json");
    }
  }
}

TEST_F(WiringRoundTripTest, NumbersTheWiringDoesNotTouchKeepTheirText) {
  struct Case {
    const char* id;
    const char* file;
    std::string original;
    std::vector<std::string> kept;  // texts every rewrite must still hold
  };
  // Reading these into ordinary number types and writing them out could change them:
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds,
  // 9223372036854775808 is 2^63, one more than a signed one holds, and 1.50 could return as 1.5.
  // The kept texts have spaces around the colon because a rewrite formats members that way.
  const Case cases[] = {
      {"Cursor",
       ".cursor/mcp.json",
       R"({"big": 18446744073709551616, "high": 9223372036854775808, "zero": -0.0,)"
       R"( "one": 1.0, "exp": 1E+2, "mcpServers": null})",
       {"\"big\" : 18446744073709551616", "\"high\" : 9223372036854775808", "\"zero\" : -0.0",
        "\"one\" : 1.0", "\"exp\" : 1E+2"}},
      {"ZCode",
       ".zcode/cli/config.json",
       R"({"n": -0, "mcp": {"servers": {"a": {"command": "a", "timeout": 1.50}}}})",
       {"\"n\" : -0", "\"timeout\" : 1.50"}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.id);
    const auto wiring = profile(entry.id);
    const auto file = home_ / entry.file;
    write(file, entry.original);

    manager_->wire(wiring);
    auto text = read(file);
    for (const auto& number : entry.kept) {
      // The timeout belongs to server "a", which leaves the file while the client is wired, so it
      // is expected only after unwiring.
      if (number.find("timeout") == std::string::npos) {
        EXPECT_THAT(text, HasSubstr(number));
      }
    }

    // The client writes a setting of its own, so unwiring rewrites the file rather than
    // bringing the backup back.
    text.insert(1, "\n  \"theme\" : \"dark\",");
    write(file, text);
    manager_->unwire(wiring);
    const auto unwired = read(file);
    for (const auto& number : entry.kept) EXPECT_THAT(unwired, HasSubstr(number));
    // Only the Cursor case starts with a null server list. Unwiring must restore the null, not
    // drop the key or leave an empty object.
    if (entry.original.find("null") != std::string::npos) {
      EXPECT_THAT(unwired, HasSubstr("\"mcpServers\" : null"));
    }
    EXPECT_THAT(unwired, HasSubstr("\"theme\" : \"dark\""));
  }
}

}  // namespace
}  // namespace varno
