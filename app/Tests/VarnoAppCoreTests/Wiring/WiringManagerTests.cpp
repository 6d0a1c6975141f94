/*
 * Runs the wiring from end to end in a temporary home: wire() imports a client's servers into the
 * store, backs up the client's file and rewrites it with the router as its one server, detect()
 * judges the result, and unwire() goes back to the newest backup or takes the router entry out.
 * Files are mostly compared byte for byte, so that a change to anything but the servers shows up.
 * Status maps are published through the manual dispatcher, so a test has to call runPending()
 * before it reads statuses(). When the wiring refuses a file, the tests also check that its
 * content is unchanged and that no backup appeared.
 */
#include <gtest/gtest.h>

#include "Managers/Wiring/SkippedAgent.hpp"
#include "Managers/Wiring/WiringError.hpp"
#include "Managers/Wiring/WiringManager.hpp"
#include "VarnoControlPlane/ControlPlaneError.hpp"
#include "VarnoControlPlane/MadeCopies.hpp"
#include "Wiring/WiringFixture.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

using testing::WiringTest;

TEST_F(WiringTest, WiringAJsonClientImportsItsServersAndLeavesOnlyTheRouter) {
  const auto cursor = profile("Cursor");
  const auto file = home_ / ".cursor/mcp.json";
  // The keys are deliberately out of order, and a router entry with an outdated path is already
  // present. That entry must be neither imported nor kept: the file ends up with the path of the
  // installed router.
  const std::string original = R"({"theme": "dark", "nested": {"z": 1, "a": [1, 2]},
    "mcpServers": {
      "a": {"command": "npx", "args": ["-y", "pkg"], "env": {"A": "1"}, "type": "stdio"},
      "b": {"url": "https://example.com/mcp", "headers": {"Authorization": "Bearer t"}},
      "varno": {"command": "/old/quorl-mcp-router"}
    }})";
  write(file, original);

  const auto result = manager_->wire(cursor);

  EXPECT_EQ(result.imported, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(result.importError);
  // The member "type" of a is not carried over, while args, env and headers are. The writer sorts
  // keys and escapes slashes, hence https:\/\/ in the url.
  EXPECT_EQ(read(home_ / ".agent/router_config.json"),
            "{\n"
            "  \"mcpServers\" : {\n"
            "    \"a\" : {\n"
            "      \"args\" : [\n"
            "        \"-y\",\n"
            "        \"pkg\"\n"
            "      ],\n"
            "      \"command\" : \"npx\",\n"
            "      \"env\" : {\n"
            "        \"A\" : \"1\"\n"
            "      }\n"
            "    },\n"
            "    \"b\" : {\n"
            "      \"headers\" : {\n"
            "        \"Authorization\" : \"Bearer t\"\n"
            "      },\n"
            "      \"url\" : \"https:\\/\\/example.com\\/mcp\"\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_TRUE(backupsOf(home_ / ".agent/router_config.json").empty()) << "it did not exist";

  // Members that have nothing to do with servers keep their values but are printed afresh in
  // sorted order, so "nested" now lists a before z.
  EXPECT_EQ(read(file),
            "{\n"
            "  \"mcpServers\" : {\n" +
                jsonEntry(2) +
                "\n"
                "  },\n"
                "  \"nested\" : {\n"
                "    \"a\" : [\n"
                "      1,\n"
                "      2\n"
                "    ],\n"
                "    \"z\" : 1\n"
                "  },\n"
                "  \"theme\" : \"dark\"\n"
                "}");
  const auto backups = backupsOf(file);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(read(backups.front()), original);
  // One wiring asks the login shell once; the answer ends up as the PATH in the router entry's
  // env.
  EXPECT_EQ(shellCommands_, std::vector<std::string>{"echo $PATH"});

  EXPECT_TRUE(manager_->statuses().empty()) << "published after the current work";
  dispatcher_.runPending();
  EXPECT_EQ(manager_->statuses().at("Cursor"), WiringStatus::wired);
  // Clients without a configuration are in the map as well, so the size checked below has to
  // follow the list of clients.
  EXPECT_EQ(manager_->statuses().at("Codex"), WiringStatus::notConfigured);
  EXPECT_EQ(manager_->statuses().size(), 7u);
}

TEST_F(WiringTest, WiringCreatesMissingFilesAndTreatsBlankOnesAsEmpty) {
  // ZCode's servers sit two levels down; a client that never ran gets its folder and file.
  manager_->wire(profile("ZCode"));
  const auto zcode = home_ / ".zcode/cli/config.json";
  // The entry lies under mcp and servers, which makes its depth 3, or six blanks.
  EXPECT_EQ(read(zcode),
            "{\n  \"mcp\" : {\n    \"servers\" : {\n" + jsonEntry(3) + "\n    }\n  }\n}");
  EXPECT_TRUE(backupsOf(zcode).empty());
  EXPECT_FALSE(fs::exists(home_ / ".agent/router_config.json")) << "nothing to import";

  const auto windsurf = home_ / ".codeium/windsurf/mcp_config.json";
  // A UTF-8 byte order mark followed by white space alone. It is read as an empty object rather
  // than as broken JSON, but because the file exists its exact bytes still go into a backup.
  write(windsurf, "\xEF\xBB\xBF \n\t\n");
  manager_->wire(profile("Windsurf"));
  EXPECT_EQ(read(windsurf), "{\n  \"mcpServers\" : {\n" + jsonEntry(2) + "\n  }\n}");
  ASSERT_EQ(backupsOf(windsurf).size(), 1u);
  EXPECT_EQ(read(backupsOf(windsurf).front()), "\xEF\xBB\xBF \n\t\n");
}

TEST_F(WiringTest, WiringCodexRewritesOnlyItsServerTables) {
  const auto codex = profile("Codex");
  const auto file = home_ / ".codex/config.toml";
  // Server tables sit between unrelated ones, and an array table follows directly, so the removal
  // has to stop at [[profiles.list]] and not at the next plain [table].
  write(file,
        "model = \"o3\"\n"
        "\n"
        "[model_providers.x]\n"
        "name = \"x\"\n"
        "\n"
        "[mcp_servers.a]\n"
        "command = \"npx\"\n"
        "args = [\"-y\", \"pkg\"]\n"
        "\n"
        "[mcp_servers.a.env]\n"
        "A = \"1\"\n"
        "\n"
        "[[profiles.list]]\n"
        "name = \"p\"\n"
        "\n"
        "[profile]\n"
        "k = 1\n");

  const auto result = manager_->wire(codex);

  EXPECT_EQ(result.imported, std::vector<std::string>{"a"});
  const auto wired = read(file);
  // The tables of a are gone along with the blank lines that belonged to them, and the router's
  // block is appended at the end after one blank line.
  EXPECT_EQ(wired,
            "model = \"o3\"\n"
            "\n"
            "[model_providers.x]\n"
            "name = \"x\"\n"
            "\n"
            "[[profiles.list]]\n"
            "name = \"p\"\n"
            "\n"
            "[profile]\n"
            "k = 1\n"
            "\n" +
                tomlBlock());
  EXPECT_EQ(read(home_ / ".agent/router_config.json"),
            "{\n  \"mcpServers\" : {\n    \"a\" : {\n      \"args\" : [\n        \"-y\",\n"
            "        \"pkg\"\n      ],\n      \"command\" : \"npx\",\n      \"env\" : {\n"
            "        \"A\" : \"1\"\n      }\n    }\n  }\n}");
  EXPECT_EQ(manager_->detect(codex), WiringStatus::wired);

  // Wiring again drops the router's own tables and writes them anew: the same bytes.
  const auto again = manager_->wire(codex);
  // The file now lists the router alone, and the router's own entry doesn't count as a server to
  // import.
  EXPECT_TRUE(again.imported.empty());
  // Equal bytes also show that the blank line before the block doesn't pile up from one wiring to
  // the next.
  EXPECT_EQ(read(file), wired);
}

TEST_F(WiringTest, AnUnusableJsonFileIsNamedAndLeftUntouched) {
  struct Case {
    const char* client;
    const char* relativePath;
    const char* content;
    const char* message;  // after "Couldn't update <file name> — "
  };
  // Both texts are valid JSON of the wrong shape. In the first the top level is no object; in the
  // second the path to mcp.servers runs into a string, and replacing that string would destroy the
  // user's value.
  const Case cases[] = {
      {"Cursor", ".cursor/mcp.json", "[1, 2]",
       "it's valid JSON but its top level is an array, not an object \u2014 Varno expects an "
       "object like { \"mcpServers\": { \u2026 } }"},
      {"ZCode", ".zcode/cli/config.json", "{\"mcp\": \"x\", \"keep\": true}",
       "the key \"mcp\" is a string, not an object, so Varno can't descend to \"mcp.servers\" "
       "without overwriting it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client);
    const auto file = home_ / c.relativePath;
    write(file, c.content);
    try {
      manager_->wire(profile(c.client));
      ADD_FAILURE() << "wired an unusable file";
    } catch (const WiringError& error) {
      EXPECT_EQ(error.kind(), WiringError::Kind::unparseableConfig);
      EXPECT_EQ(std::string(error.what()),
                "Couldn't update " + file.filename().string() + " \u2014 " + c.message +
                    ". Varno left " + file.string() +
                    " untouched to avoid data loss. Fix it by hand, then retry.");
      // The error is taken apart again for display: the reason is the middle of the message,
      // without the file name in front or the advice at the end. It must equal c.message exactly.
      const auto skipped = SkippedAgent::from(profile(c.client), error);
      EXPECT_EQ(skipped.agentID, c.client);
      EXPECT_EQ(skipped.path, file.string());
      EXPECT_EQ(skipped.serversKey, profile(c.client).format.joinedServersPath());
      EXPECT_EQ(skipped.reason, c.message);
    }
    EXPECT_EQ(read(file), c.content);
    EXPECT_TRUE(backupsOf(file).empty());
  }

  // For broken JSON the message carries the parser's own words in parentheses. Those are not fixed
  // here, so the test compares the text before and after them.
  const auto truncated = home_ / ".claude.json";
  write(truncated, "{\"a\":");
  try {
    manager_->wire(profile("ClaudeCode"));
    ADD_FAILURE() << "wired invalid JSON";
  } catch (const WiringError& error) {
    const std::string message = error.what();
    EXPECT_EQ(message.rfind("Couldn't update .claude.json \u2014 it isn't valid JSON (", 0), 0u)
        << message;
    EXPECT_NE(message.find("). Varno left " + truncated.string() + " untouched"), std::string::npos)
        << message;
  }
  EXPECT_EQ(read(truncated), "{\"a\":");
  EXPECT_TRUE(backupsOf(truncated).empty());
}

TEST_F(WiringTest, ACodexFileThatIsNotTextStopsTheWiring) {
  const auto file = home_ / ".codex/config.toml";
  // The byte 0xFF can't occur in UTF-8, which TOML requires. The wiring gives up with a FileError
  // before it makes a backup or writes.
  write(file, "[mcp_servers.a]\ncommand = \"\xFF\"\n");
  EXPECT_THROW(manager_->wire(profile("Codex")), FileError);
  EXPECT_EQ(read(file), "[mcp_servers.a]\ncommand = \"\xFF\"\n");
  EXPECT_TRUE(backupsOf(file).empty());
}

TEST_F(WiringTest, WithoutTheRouterNoClientFileChanges) {
  // Takes away what SetUp installed. Had the router check come after the rewrite, the clients
  // would be left with an entry that starts nothing.
  fs::remove(routerPath_);
  const auto file = home_ / ".cursor/mcp.json";
  const std::string original = R"({"mcpServers": {"a": {"command": "npx"}}})";
  write(file, original);
  const auto codexFile = home_ / ".codex/config.toml";
  write(codexFile, "[mcp_servers.x]\ncommand = \"x\"\n");

  for (const auto* client : {"Cursor", "Codex"}) {
    try {
      manager_->wire(profile(client));
      ADD_FAILURE() << client << " wired without a router";
    } catch (const WiringError& error) {
      EXPECT_EQ(error.kind(), WiringError::Kind::nativeRouterMissing);
      // The message names the router under ~, not under the temporary home, so it can be compared
      // as a constant.
      EXPECT_STREQ(error.what(),
                   "Native router not installed at ~/.agent/bin/quorl-mcp-router \u2014 build & "
                   "install it first.");
    }
  }
  EXPECT_EQ(read(file), original);
  EXPECT_EQ(read(codexFile), "[mcp_servers.x]\ncommand = \"x\"\n");
  EXPECT_TRUE(backupsOf(file).empty());
  EXPECT_TRUE(backupsOf(codexFile).empty());
}

TEST_F(WiringTest, AFailedImportLeavesTheClientsServersInItsFile) {
  const auto store = home_ / ".agent/router_config.json";
  // A store cut off in the middle makes the import fail while Cursor's own file is in order.
  write(store, "{\"mcpServers\": {");
  const auto file = home_ / ".cursor/mcp.json";
  const std::string original = R"({"mcpServers": {"a": {"command": "npx"}}})";
  write(file, original);

  const auto result = manager_->wire(profile("Cursor"));

  // This failure is returned in the result, not thrown. Rewriting the Cursor file now would drop
  // server a from the one place that still lists it, so wire() leaves the file alone.
  EXPECT_TRUE(result.imported.empty());
  EXPECT_EQ(result.importError,
            "Couldn't read " + store.string() + "; left it untouched to avoid data loss.");
  EXPECT_EQ(read(store), "{\"mcpServers\": {");
  EXPECT_TRUE(backupsOf(store).empty());
  EXPECT_EQ(read(file), original);
  EXPECT_TRUE(backupsOf(file).empty());
  dispatcher_.runPending();
  // The file exists but holds no router, which is "other" and not "notConfigured".
  EXPECT_EQ(manager_->statuses().at("Cursor"), WiringStatus::other);
}

TEST_F(WiringTest, ImportUsesTheHomeFoldersStoreNotAgentHome) {
  // Nothing creates this folder beforehand, so its absence at the end shows that the import didn't
  // write there.
  environment_.set("AGENT_HOME", (root_ / "elsewhere").string());
  write(home_ / ".cursor/mcp.json", R"({"mcpServers": {"a": {"command": "npx"}}})");
  EXPECT_EQ(manager_->wire(profile("Cursor")).imported, std::vector<std::string>{"a"});
  EXPECT_TRUE(fs::exists(home_ / ".agent/router_config.json"));
  EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
}

TEST_F(WiringTest, AntigravityNeedsBothFilesAndItsLink) {
  const auto antigravity = profile("Antigravity");
  const auto first = home_ / ".gemini/config/mcp_config.json";
  const auto second = home_ / ".gemini/antigravity/mcp_config.json";
  const auto link = home_ / ".gemini/antigravity-ide/mcp_config.json";
  EXPECT_EQ(manager_->detect(antigravity), WiringStatus::notConfigured);

  // The same name in both files: the first file's definition is the one imported.
  write(first, R"({"mcpServers": {"a": {"command": "first"}}})");
  write(second, R"({"mcpServers": {"a": {"command": "second"}, "b": {"command": "b"}}})");
  // Both files feed one import, and a name found twice is reported once.
  EXPECT_EQ(manager_->wire(antigravity).imported, (std::vector<std::string>{"a", "b"}));
  EXPECT_NE(read(home_ / ".agent/router_config.json").find("\"command\" : \"first\""),
            std::string::npos);
  // Neither file had members besides its servers, so after wiring they hold the same bytes.
  EXPECT_EQ(read(first), read(second));
  EXPECT_EQ(fs::read_symlink(link), first);
  EXPECT_EQ(manager_->detect(antigravity), WiringStatus::wired);

  fs::remove(link);
  // Both files are still wired at this point, so the link alone turns the status to "other".
  fs::create_symlink(second, link);
  EXPECT_EQ(manager_->detect(antigravity), WiringStatus::other) << "the link points elsewhere";
  // Wiring again puts the link back on the first file, which the next check depends on.
  manager_->wire(antigravity);
  fs::remove(second);
  EXPECT_EQ(manager_->detect(antigravity), WiringStatus::wired) << "one file is enough";
  // A file that is absent doesn't count against the client, but one that exists without the router
  // does.
  write(second, R"({"mcpServers": {}})");
  EXPECT_EQ(manager_->detect(antigravity), WiringStatus::other);
}

TEST_F(WiringTest, ClaudeDesktopIsFoundAndWiredWhereItsLinuxBuildsKeepIt) {
  const auto xdgConfig = root_ / "xdg-config";
  environment_.set("XDG_CONFIG_HOME", xdgConfig.string());
  // SetUp built its manager before the variable was set, so it is made again to get profiles with
  // the new path.
  makeManager();
  const auto claude = profile("Claude");
  const auto linuxFile = xdgConfig / "Claude/claude_desktop_config.json";
  const auto otherFile = home_ / "Library/Application Support/Claude/claude_desktop_config.json";
  // The order matters for the rest of the test: the first path is the one created when neither
  // file exists.
  ASSERT_EQ(claude.configPaths, (std::vector<fs::path>{linuxFile, otherFile}));

  // Only the Linux file: its servers are discovered and imported, and it alone is wired.
  write(linuxFile, R"({"mcpServers": {"fs": {"command": "npx", "args": ["fs"]}}})");
  ASSERT_EQ(manager_->discoveredServers(claude).size(), 1u);
  // The detail is the command followed by its arguments, joined by blanks.
  EXPECT_EQ(manager_->discoveredServers(claude)[0].detail, "npx fs");
  EXPECT_EQ(manager_->wire(claude).imported, (std::vector<std::string>{"fs"}));
  EXPECT_NE(read(linuxFile).find("\"varno\""), std::string::npos);
  EXPECT_FALSE(fs::exists(home_ / "Library")) << "no file is made where the client never looks";
  EXPECT_EQ(manager_->detect(claude), WiringStatus::wired);
  manager_->unwire(claude);
  // fs is back because wire() had saved the original file, and unwire() restores that backup.
  EXPECT_NE(read(linuxFile).find("\"fs\""), std::string::npos);

  // Neither file: the first place is the one written.
  fs::remove(linuxFile);
  manager_->wire(claude);
  EXPECT_TRUE(fs::exists(linuxFile));
  EXPECT_FALSE(fs::exists(otherFile));

  // Only the second place holds the file: it is written there, and no Linux file is made.
  fs::remove_all(xdgConfig);
  write(otherFile, R"({"mcpServers": {}})");
  manager_->wire(claude);
  EXPECT_FALSE(fs::exists(linuxFile));
  EXPECT_EQ(manager_->detect(claude), WiringStatus::wired);
}

TEST_F(WiringTest, AnyCommandEndingInTheRouterCountsAsWired) {
  const auto cursor = profile("Cursor");
  const auto codex = profile("Codex");
  const auto file = home_ / ".cursor/mcp.json";
  const auto toml = home_ / ".codex/config.toml";
  // An entry counts if it has one of the two router names and a string command whose end is
  // quorl-mcp-router, whatever folder that is in. The suffix "-old", an entry that is a bare
  // string, a missing command and a different server name each fail one part of that. Text that
  // can't be parsed gives "other" and doesn't throw.
  const std::pair<std::string, WiringStatus> jsonCases[] = {
      {R"({"mcpServers": {"varno": {"command": "/opt/x/quorl-mcp-router"}}})", WiringStatus::wired},
      {R"({"mcpServers": {"marrowby-router": {"command": "/a/quorl-mcp-router"}}})",
       WiringStatus::wired},
      {R"({"mcpServers": {"varno": {"command": "/a/quorl-mcp-router-old"}}})", WiringStatus::other},
      {R"({"mcpServers": {"varno": "quorl-mcp-router"}})", WiringStatus::other},
      {R"({"mcpServers": {"varno": {"args": []}}})", WiringStatus::other},
      {R"({"mcpServers": {"other": {"command": "/a/quorl-mcp-router"}}})", WiringStatus::other},
      {"not json", WiringStatus::other},
  };
  for (const auto& [content, status] : jsonCases) {
    write(file, content);
    EXPECT_EQ(manager_->detect(cursor), status) << content;
  }
  // The key has to match in full, so command_line is passed over and the search goes on to
  // command. It must also stand in the router's own table: a command under .env or after the
  // header [[x]] belongs to something else. The last text has a matching command but isn't valid
  // UTF-8, and so is not accepted.
  const std::pair<std::string, WiringStatus> tomlCases[] = {
      {"[mcp_servers.marrowby-router]\ncommand = \"/b/quorl-mcp-router\"\n", WiringStatus::wired},
      {"[mcp_servers.varno]\ncommand_line = \"x\"\ncommand = \"/b/quorl-mcp-router\"\n",
       WiringStatus::wired},
      {"[mcp_servers.varno.env]\ncommand = \"/b/quorl-mcp-router\"\n", WiringStatus::other},
      {"[mcp_servers.varno]\n[[x]]\ncommand = \"/b/quorl-mcp-router\"\n", WiringStatus::other},
      {"[mcp_servers.varno]\ncommand = \"/b/quorl-mcp-router\"\n\xFF", WiringStatus::other},
  };
  for (const auto& [content, status] : tomlCases) {
    write(toml, content);
    EXPECT_EQ(manager_->detect(codex), status) << content;
  }
}

TEST_F(WiringTest, RemovingTheRouterEntryKeepsEveryOtherServer) {
  const auto cursor = profile("Cursor");
  const auto file = home_ / ".cursor/mcp.json";
  // Both router names are present, and one call removes both.
  write(file, R"({"x": 1, "mcpServers": {"varno": {}, "marrowby-router": {}, "keep": {}}})");
  manager_->removeRouterEntry(file, cursor);
  // An empty object is printed with a blank line between its braces, which is why keep takes three
  // lines.
  EXPECT_EQ(read(file), "{\n  \"mcpServers\" : {\n    \"keep\" : {\n\n    }\n  },\n  \"x\" : 1\n}");
  EXPECT_EQ(backupsOf(file).size(), 1u);

  // Nothing to remove, nothing to parse, no file: no change and no backup.
  const auto unchanged = home_ / ".claude.json";
  // In both cases the bytes stay as they were. The first text would come out reformatted if it
  // were written back needlessly, so the comparison catches a rewrite without a real change.
  for (const std::string content : {R"({"mcpServers": {"keep": {}}})", "{oops"}) {
    write(unchanged, content);
    manager_->removeRouterEntry(unchanged, profile("ClaudeCode"));
    EXPECT_EQ(read(unchanged), content);
    EXPECT_TRUE(backupsOf(unchanged).empty());
  }
  // The Codex file doesn't exist yet; it is written below.
  EXPECT_NO_THROW(manager_->removeRouterEntry(home_ / ".codex/config.toml", profile("Codex")));

  const auto toml = home_ / ".codex/config.toml";
  // The router appears in three tables around keep, the last without a closing line break.
  // Removing them leaves keep followed by a blank line, and the end is then cut to a single break.
  write(toml,
        "[a]\nx = 1\n\n[mcp_servers.varno]\ncommand = \"r\"\n\n[mcp_servers.varno.env]\n"
        "PATH = \"p\"\n\n[mcp_servers.keep]\ncommand = \"k\"\n\n[mcp_servers.marrowby-router]\n"
        "command = \"r\"");
  manager_->removeRouterEntry(toml, profile("Codex"));
  EXPECT_EQ(read(toml), "[a]\nx = 1\n\n[mcp_servers.keep]\ncommand = \"k\"\n");
  EXPECT_EQ(backupsOf(toml).size(), 1u);
}

TEST_F(WiringTest, TheLegacyRouterKeyMovesOnceInEveryFormat) {
  const auto cursor = home_ / ".cursor/mcp.json";
  const auto claude = home_ / ".claude.json";
  const auto codex = home_ / ".codex/config.toml";
  const auto windsurf = home_ / ".codeium/windsurf/mcp_config.json";
  // The four files stand for four situations: the old name alone, which is renamed; old and new
  // together, where the new entry stays and the old one is dropped; TOML with an indented
  // subtable; and a file that can't be parsed, which is skipped without stopping the others.
  write(cursor, R"({"mcpServers": {"marrowby-router": {"command": "/old/quorl-mcp-router"}}})");
  write(claude,
        R"({"mcpServers": {"varno": {"command": "new"}, "marrowby-router": {"command": "old"}}})");
  write(codex,
        "[mcp_servers.marrowby-router]\ncommand = \"/old/quorl-mcp-router\"\n\n"
        "  [mcp_servers.marrowby-router.env]\nPATH = \"p\"\n");
  write(windsurf, "{broken");

  manager_->migrateLegacyRouterKeysIfNeeded();

  // Only the name moves. The command still points to /old, since the migration doesn't wire the
  // client anew.
  EXPECT_EQ(read(cursor),
            "{\n  \"mcpServers\" : {\n    \"varno\" : {\n      \"command\" : "
            "\"\\/old\\/quorl-mcp-router\"\n    }\n  }\n}");
  EXPECT_EQ(
      read(claude),
      "{\n  \"mcpServers\" : {\n    \"varno\" : {\n      \"command\" : \"new\"\n    }\n  }\n}");
  // The indentation of the env header survives, and both headers change together; otherwise the
  // env would belong to a server that no longer exists.
  EXPECT_EQ(read(codex),
            "[mcp_servers.varno]\ncommand = \"/old/quorl-mcp-router\"\n\n"
            "  [mcp_servers.varno.env]\nPATH = \"p\"\n");
  EXPECT_EQ(read(windsurf), "{broken");
  // Files that were changed get one backup each, and the skipped one gets none.
  for (const auto& file : {cursor, claude, codex}) EXPECT_EQ(backupsOf(file).size(), 1u);
  EXPECT_TRUE(backupsOf(windsurf).empty());
  // This flag is what makes the second call below do nothing. It is set even though one file was
  // skipped.
  EXPECT_EQ(defaults_.value(WiringManager::routerKeyMigratedKey), AnyCodable(true));
  dispatcher_.runPending();
  EXPECT_EQ(manager_->statuses().at("Cursor"), WiringStatus::wired);
  EXPECT_EQ(manager_->statuses().at("Codex"), WiringStatus::wired);

  // Once per account: a legacy key that turns up later stays.
  write(cursor, R"({"mcpServers": {"marrowby-router": {"command": "x"}}})");
  manager_->migrateLegacyRouterKeysIfNeeded();
  // Both the old name and the compact spelling are intact, so the file wasn't written at all.
  EXPECT_EQ(read(cursor), R"({"mcpServers": {"marrowby-router": {"command": "x"}}})");
}

TEST_F(WiringTest, TheCodexMigrationNeverListsTheRouterTwice) {
  const auto codex = home_ / ".codex/config.toml";
  // Renaming here would produce [mcp_servers.varno] twice, which TOML forbids. The old table is
  // removed instead, together with its env, whose PATH is not merged into the new entry.
  write(codex,
        "[mcp_servers.varno]\ncommand = \"/new/quorl-mcp-router\"\n\n"
        "[mcp_servers.marrowby-router]\ncommand = \"/old/quorl-mcp-router\"\n\n"
        "[mcp_servers.marrowby-router.env]\nPATH = \"p\"\n\n[other]\nk = 1\n");
  manager_->migrateLegacyRouterKeysIfNeeded();
  EXPECT_EQ(read(codex),
            "[mcp_servers.varno]\ncommand = \"/new/quorl-mcp-router\"\n\n[other]\nk = 1\n");
}

TEST_F(WiringTest, UnwiringRestoresTheNewestBackupWithoutTheRouter) {
  const auto cursor = profile("Cursor");
  const auto file = home_ / ".cursor/mcp.json";
  const std::string original = R"({"mcpServers": {"a": {"command": "npx"}}})";
  write(file, original);
  manager_->wire(cursor);
  const auto wired = read(file);

  manager_->unwire(cursor);
  // The backup contains no router, so there is nothing to take out and its text returns without
  // being reformatted.
  EXPECT_EQ(read(file), original);
  const auto backups = backupsOf(file);
  ASSERT_FALSE(backups.empty());
  // Unwiring saves the current content before replacing it, and that copy is now the newest.
  EXPECT_EQ(read(backups.back()), wired) << "the wired content is kept too";
  dispatcher_.runPending();
  EXPECT_EQ(manager_->statuses().at("Cursor"), WiringStatus::other);

  // The newest backup of a file wired twice is itself wired: the router goes all the same.
  // That backup is past the age limit, so backing up the current content prunes it; it must
  // have been read before.
  const auto claude = profile("ClaudeCode");
  const auto claudeFile = home_ / ".claude.json";
  // This isn't JSON, and it needn't be: the new content is made from the backup, while the current
  // text is merely copied aside.
  write(claudeFile, "current");
  write(home_ / ".claude.json.bak-20200101-000000",
        R"({"mcpServers": {"varno": {"command": "/x/quorl-mcp-router"}, "b": {"command": "b"}}})");
  // The backup was written by hand, so it is recorded as a made copy to bring it under the
  // pruning.
  MadeCopies::record(home_ / ".claude.json.bak-20200101-000000");
  manager_->unwire(claude);
  EXPECT_EQ(read(claudeFile),
            "{\n  \"mcpServers\" : {\n    \"b\" : {\n      \"command\" : \"b\"\n    }\n  }\n}");
  const auto claudeBackups = backupsOf(claudeFile);
  // The one backup left is the copy of "current". The 2020 one has been pruned, yet its server b
  // was restored above, which proves the order of reading and pruning.
  ASSERT_EQ(claudeBackups.size(), 1u);
  EXPECT_EQ(read(claudeBackups.front()), "current");

  // A missing file comes back from its backup; without a backup the router entry is removed.
  const auto codexFile = home_ / ".codex/config.toml";
  // The router is absent from this backup, so its text comes back unchanged.
  write(home_ / ".codex/config.toml.bak-20991231-000000", "[x]\n");
  manager_->unwireFile(codexFile, profile("Codex"));
  EXPECT_EQ(read(codexFile), "[x]\n");
  const auto windsurfFile = home_ / ".codeium/windsurf/mcp_config.json";
  // No backup lies beside this file, so the router is taken out of the current content and k
  // stays.
  write(windsurfFile, R"({"mcpServers": {"varno": {}, "k": {}}})");
  manager_->unwireFile(windsurfFile, profile("Windsurf"));
  EXPECT_EQ(read(windsurfFile), "{\n  \"mcpServers\" : {\n    \"k\" : {\n\n    }\n  }\n}");
  // With neither a file nor a backup there is nothing to do, and that is no error.
  EXPECT_NO_THROW(manager_->unwireFile(home_ / ".cursor/none.json", cursor));
}

// A client file the wiring creates is readable by the user alone, as the clients make their own
// (it lists servers, and those carry secrets); a file that was there keeps its mode.
TEST_F(WiringTest, FilesTheWiringCreatesArePrivate) {
  // In octal, shared is 0644 and ownerOnly is 0600.
  constexpr auto shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                          fs::perms::others_read;
  constexpr auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  const auto mode = [](const fs::path& file) {
    // The mask keeps the nine read, write and execute bits and leaves out the set-id and sticky
    // bits.
    return fs::status(file).permissions() & fs::perms::all;
  };
  const auto cursorFile = home_ / ".cursor/mcp.json";
  write(cursorFile, R"({"mcpServers": {}})");
  // Set explicitly, so the starting mode depends neither on the umask nor on how write() creates
  // files.
  fs::permissions(cursorFile, shared, fs::perm_options::replace);

  struct Case {
    const char* client;
    fs::path file;
    fs::perms expected;
  };
  // The first two files don't exist before the wiring and the third does, so it must come out with
  // the mode it had.
  const Case cases[] = {
      {"Codex", home_ / ".codex/config.toml", ownerOnly},
      {"ZCode", home_ / ".zcode/cli/config.json", ownerOnly},
      {"Cursor", cursorFile, shared},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client);
    manager_->wire(profile(c.client));
    EXPECT_EQ(mode(c.file), c.expected);
  }

  // Unwiring that brings a missing file back from its backup creates it private too.
  const auto codexFile = home_ / ".codex/config.toml";
  // The loop above created this file, so it is removed to make the restore create it again.
  fs::remove(codexFile);
  write(home_ / ".codex/config.toml.bak-20991231-000000", "[x]\n");
  manager_->unwireFile(codexFile, profile("Codex"));
  EXPECT_EQ(read(codexFile), "[x]\n");
  EXPECT_EQ(mode(codexFile), ownerOnly);
}

TEST_F(WiringTest, TheLoginPathIsAskedOnceEveryFiveMinutes) {
  EXPECT_EQ(manager_->loginShellPATH(), loginPath);
  // The clock is moved by hand: at 299 seconds the cached answer still holds, and one second
  // later, at exactly 300, the shell is asked again. Changing shellAnswer_ in between makes an
  // early second run visible in the result as well as in the count.
  now_ += std::chrono::seconds(299);
  shellAnswer_ = "/changed";
  EXPECT_EQ(manager_->loginShellPATH(), loginPath);
  EXPECT_EQ(shellCommands_.size(), 1u);
  now_ += std::chrono::seconds(1);
  EXPECT_EQ(manager_->loginShellPATH(), "/changed");
  EXPECT_EQ(shellCommands_, (std::vector<std::string>{"echo $PATH", "echo $PATH"}));

  // A shell that fails or prints nothing gives the fallback, which is cached as well.
  for (const auto& answer : {std::optional<std::string>(), std::optional<std::string>("")}) {
    // A new manager starts without a cached PATH. The order of these two lines doesn't matter,
    // since the callback reads shellAnswer_ when it runs.
    makeManager();
    shellAnswer_ = answer;
    EXPECT_EQ(manager_->loginShellPATH(),
              "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:" + home_.string() + "/.local/bin");
    // The clock stands still here, so a working shell goes unnoticed until the cached fallback
    // expires.
    shellAnswer_ = "/later";
    EXPECT_NE(manager_->loginShellPATH(), "/later");
  }
}

TEST_F(WiringTest, DetectPublishesTheWholeMapToItsObserver) {
  std::vector<WiringManager::Statuses> seen;
  // The observer gets the complete map on each publication, not just the entries that changed. It
  // is called from the dispatcher, so seen stays empty until runPending().
  manager_->setOnStatusesChanged([&](const WiringManager::Statuses& map) { seen.push_back(map); });
  manager_->detect();
  write(home_ / ".cursor/mcp.json", "{}");
  manager_->detect();
  EXPECT_TRUE(seen.empty());
  dispatcher_.runPending();
  ASSERT_EQ(seen.size(), 2u);
  // The Cursor file already exists by the time this map is delivered, yet it says "notConfigured":
  // detect() examines the files at once and queues just the finished map.
  EXPECT_EQ(seen[0].at("Cursor"), WiringStatus::notConfigured);
  // An existing file counts as "other" even when it holds nothing but an empty object.
  EXPECT_EQ(seen[1].at("Cursor"), WiringStatus::other);
  EXPECT_EQ(manager_->statuses(), seen[1]);

  // Work still queued when the manager goes away finds nothing to publish to.
  manager_->detect();
  // Destroys the manager while its task is still in the dispatcher. The task must notice this when
  // it runs, or it would reach into an object that is gone.
  manager_.reset();
  dispatcher_.runPending();
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace varno
