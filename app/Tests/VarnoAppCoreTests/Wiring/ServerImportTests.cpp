/*
 * Checks how servers listed in a client's own configuration reach the store,
 * .agent/router_config.json under a temporary home. Most tests write a Cursor file, import it
 * through importCursor, then compare the returned names, the store and the backups beside it; one
 * calls ServerImport::serversIn directly to look at single entries. An entry already in the store
 * wins over an imported one, and a store that can't be parsed or backed up ends the import with a
 * ControlPlaneError and keeps its bytes.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Managers/Wiring/ServerImport.hpp"
#include "VarnoControlPlane/BackupStamp.hpp"
#include "VarnoControlPlane/ControlPlaneError.hpp"
#include "Wiring/WiringFixture.hpp"

namespace varno {
namespace {

using testing::WiringTest;

class ServerImportTest : public WiringTest {
 protected:
  void SetUp() override {
    WiringTest::SetUp();
    store_ = home_ / ".agent/router_config.json";
  }

  // The text passed in becomes the value of mcpServers, so it must be a JSON value by itself. The
  // result names the servers that were added, not those that were found.
  std::vector<std::string> importCursor(const std::string& servers) {
    write(home_ / ".cursor/mcp.json", "{\"mcpServers\": " + servers + "}");
    return manager_->importServers(profile("Cursor"));
  }

  AnyCodable storedServers() const { return parseJson(read(store_)).at("mcpServers"); }

  std::filesystem::path store_;
};

TEST_F(ServerImportTest, OnlyStartableServersGoInAndMalformedPartsAreDropped) {
  // One wrong element costs the whole part: args ["a", 1] is dropped, not cut to ["a"], and env
  // and headers with a number as value go the same way. x has neither command nor url, w is no
  // object, and the last two names belong to the router itself, so none of them is imported.
  const auto added = importCursor(R"({
      "z": {"command": "z", "args": ["a", 1], "env": {"A": 1}, "disabled": true},
      "y": {"url": "https://y.example/mcp", "headers": {"H": 2}},
      "x": {"args": ["no command"]},
      "varno": {"command": "/a/quorl-mcp-router"},
      "marrowby-router": {"command": "/a/quorl-mcp-router"},
      "w": []})");
  EXPECT_EQ(added, (std::vector<std::string>{"y", "z"}));
  EXPECT_EQ(storedServers(), parseJson(R"({"y": {"url": "https://y.example/mcp"},
                                           "z": {"command": "z"}})"));
}

// The folder a client starts a local server in goes into the store with it, from a JSON client
// and from Codex's TOML; a server off in some projects goes in switched on, naming them.
TEST_F(ServerImportTest, AServersFolderAndItsProjectSwitchesComeWithIt) {
  // Entries come back ordered by name, not in file order: gh is at 0 and gitlike at 1.
  const auto json = ServerImport::serversIn(
      R"({"mcpServers": {"gitlike": {"command": "gitlike", "cwd": "/w/repo"}, "gh": {"command": "gh"}},
          "projects": {"/w/site": {"disabledMcpServers": ["gh"]}}})",
      profile("ClaudeCode").format, false, true);
  const auto toml = ServerImport::serversIn(
      "[mcp_servers.gitlike]\ncommand = \"gitlike\"\ncwd = \"~/repo\"\n", profile("Codex").format,
      false);
  const struct {
    const char* what;
    AnyCodable entry;
    AnyCodable expected;
  } rows[] = {
      {"Claude Code's cwd", json.at(1).entry(),
       AnyCodable{{"command", "gitlike"}, {"cwd", "/w/repo"}}},
      {"off in a project", json.at(0).entry(),
       AnyCodable{{"command", "gh"}, {"disabledInProjects", {"/w/site"}}}},
      {"Codex's cwd", toml.at(0).entry(), AnyCodable{{"command", "gitlike"}, {"cwd", "~/repo"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.entry, row.expected);
  }
}

TEST_F(ServerImportTest, TheStoresOwnEntriesWinAndNothingIsWrittenWithoutAChange) {
  const std::string store = R"({"mcpServers": {"a": {"command": "mine"}}})";
  write(store_, store);
  // The comparison is by name alone: a different command under a known name adds nothing and
  // causes no write.
  EXPECT_TRUE(importCursor(R"({"a": {"command": "theirs"}})").empty());
  EXPECT_EQ(read(store_), store);
  EXPECT_TRUE(backupsOf(store_).empty());

  EXPECT_TRUE(importCursor("{}").empty());
  EXPECT_TRUE(importCursor(R"({"varno": {"command": "r"}})").empty());
  EXPECT_EQ(read(store_), store);
}

TEST_F(ServerImportTest, EverythingElseInTheStorePassesThrough) {
  const std::string store =
      R"({"namespaces": {"work": {"servers": ["a"]}}, "future": 1.5,
          "mcpServers": {"a": {"command": "a", "unknownMember": {"k": [true]}}}})";
  write(store_, store);
  EXPECT_EQ(importCursor(R"({"b": {"command": "b"}})"), std::vector<std::string>{"b"});
  // The store is parsed and written again, so members the import doesn't use survive but keys come
  // out sorted: "future" now precedes "namespaces".
  EXPECT_EQ(read(store_),
            "{\n"
            "  \"future\" : 1.5,\n"
            "  \"mcpServers\" : {\n"
            "    \"a\" : {\n"
            "      \"command\" : \"a\",\n"
            "      \"unknownMember\" : {\n"
            "        \"k\" : [\n"
            "          true\n"
            "        ]\n"
            "      }\n"
            "    },\n"
            "    \"b\" : {\n"
            "      \"command\" : \"b\"\n"
            "    }\n"
            "  },\n"
            "  \"namespaces\" : {\n"
            "    \"work\" : {\n"
            "      \"servers\" : [\n"
            "        \"a\"\n"
            "      ]\n"
            "    }\n"
            "  }\n"
            "}");
  const auto backups = backupsOf(store_);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(read(backups.front()), store);
}

TEST_F(ServerImportTest, AStoreThatCannotBeUnderstoodIsNeverReplaced) {
  // The first text is cut off; the other two are valid JSON whose top level is not an object. Both
  // kinds count as unreadable.
  for (const std::string store : {"{\"mcpServers\": {", "[1]", "\"text\""}) {
    SCOPED_TRACE(store);
    write(store_, store);
    try {
      importCursor(R"({"a": {"command": "a"}})");
      ADD_FAILURE() << "replaced the store";
    } catch (const ControlPlaneError& error) {
      EXPECT_EQ(error.kind(), ControlPlaneError::Kind::unreadable);
      EXPECT_EQ(error.path(), store_.string());
    }
    EXPECT_EQ(read(store_), store);
    EXPECT_TRUE(backupsOf(store_).empty());
  }
}

TEST_F(ServerImportTest, ABackupThatFailsStopsTheImport) {
  // The store has to exist beforehand, since a first import has nothing to back up.
  const std::string store = R"({"mcpServers": {}})";
  write(store_, store);
  // Folders standing where this minute's backups would go make the copy fail.
  const auto now = std::chrono::system_clock::now();
  // The stamp holds the time of the copy, which the test can't know exactly, so 65 names are
  // taken: with now at 12:00:30, those from 12:00:25 to 12:01:29.
  for (int second = -5; second < 60; ++second) {
    std::filesystem::create_directories(
        store_.parent_path() /
        ("router_config.json.bak-" + formatBackupStamp(now + std::chrono::seconds(second))));
  }
  try {
    importCursor(R"({"a": {"command": "a"}})");
    ADD_FAILURE() << "imported without a backup";
  } catch (const ControlPlaneError& error) {
    EXPECT_EQ(error.kind(), ControlPlaneError::Kind::backupFailed);
  }
  EXPECT_EQ(read(store_), store);
}

}  // namespace
}  // namespace varno
