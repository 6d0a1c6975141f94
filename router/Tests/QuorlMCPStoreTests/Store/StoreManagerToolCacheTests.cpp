/*
 * Exercises the on-disk tool cache, the listing built from it and the usage counters. Writing a
 * server's tools puts one JSON file per tool into that server's folder; listing reads those
 * folders back and applies the overrides and allow-lists found in the configuration. Tests
 * therefore set the configuration before the step that depends on it, and place files by hand
 * where the store would not write them. The usage tests work on a separate file of counts per tool
 * id, which several handles may update at once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "StoreTestFixture.hpp"
#include "VarnoTestSupport/StderrCapture.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace varno {
namespace {

// Fields left as nullopt are omitted from the schema file, so a tool built from a name alone is
// stored with just its "name" key.
ToolDefinition tool(std::string name, std::optional<std::string> description = std::nullopt,
                    std::optional<AnyCodable> schema = std::nullopt) {
  return ToolDefinition{std::move(name), std::move(description), std::move(schema)};
}

class StoreToolCache : public testing::StoreTest {
 protected:
  fs::path schemas() const { return root() / "mcp" / "schemas"; }
  // Creates the parent folders first, so a test can place a file in a server folder the store has
  // never written, or at a depth it would not use.
  void writeFile(const fs::path& path, std::string_view text) const {
    fs::create_directories(path.parent_path());
    writeFileAtomically(path, text);
  }
  // Parsing lets tests compare the configuration by value, whatever layout the store gives the
  // text when it writes it.
  AnyCodable readConfigJson() const { return parseJson(configText()); }
};

TEST_F(StoreToolCache, SchemaFilesUseTheSanitisedNameAndTheStoredForm) {
  store_.writeToolSchemas(
      "fs", {tool("fs/read file", "Reads a/b", parseJson(R"({"type":"object"})")), tool(""),
             tool("café"), tool("ok.name_-9")});
  // The slash and the space each become an underscore in the file name only; the JSON keeps the
  // real name. Keys are sorted and slashes are escaped as "\/".
  EXPECT_EQ(readFile(schemas() / "fs" / "fs_read_file.json"),
            "{\n"
            "  \"description\" : \"Reads a\\/b\",\n"
            "  \"inputSchema\" : {\n"
            "    \"type\" : \"object\"\n"
            "  },\n"
            "  \"name\" : \"fs\\/read file\"\n"
            "}\n");
  // The accented letter takes two bytes in UTF-8 but yields one underscore, so the replacement
  // works per character and not per byte.
  EXPECT_EQ(readFile(schemas() / "fs" / "caf_.json"), "{\n  \"name\" : \"café\"\n}\n");
  EXPECT_TRUE(fs::exists(schemas() / "fs" / "ok.name_-9.json"));
  // Four tools were passed but three files exist: the one with an empty name is skipped without an
  // error.
  EXPECT_EQ(std::distance(fs::directory_iterator(schemas() / "fs"), fs::directory_iterator()), 3);

  const auto records = store_.listIndexableTools();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].name, "fs/read file");
  EXPECT_EQ(records[1].description, "Reads a/b");
  EXPECT_EQ(records[1].schemaJSON, readFile(schemas() / "fs" / "fs_read_file.json"));
  // The id joins the server name and the tool's real name with two underscores, so the sanitised
  // file name plays no part in it.
  EXPECT_EQ(records[1].id(), "fs__fs/read file");
}

TEST_F(StoreToolCache, RewritingRemovesOnlyTheOldRegularJsonFiles) {
  const auto folder = schemas() / "fs";
  writeFile(folder / "old.json", "{}");
  writeFile(folder / ".hidden.json", "{}");
  writeFile(folder / "notes.txt", "keep");
  // A folder whose name ends in .json, and below a link with such a name: both match by extension
  // but neither is a regular file, so the clean-up must leave them alone.
  writeFile(folder / "nested.json" / "inner.json", "{}");
  writeFile(root_ / "outside.json", "precious");
  fs::create_symlink(root_ / "outside.json", folder / "link.json");

  // An empty list still clears the old schema files; a server that no longer offers tools ends up
  // with none cached.
  store_.writeToolSchemas("fs", {});
  EXPECT_FALSE(fs::exists(folder / "old.json"));
  EXPECT_FALSE(fs::exists(folder / ".hidden.json"));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  EXPECT_TRUE(fs::exists(folder / "nested.json" / "inner.json"));
  EXPECT_TRUE(fs::is_symlink(folder / "link.json"));
  EXPECT_EQ(readFile(root_ / "outside.json"), "precious");
}

TEST_F(StoreToolCache, ServerNamesMustBeOnePlainFolderName) {
  // The explicit length keeps the NUL byte inside the name, which would otherwise end at "x" and
  // be accepted.
  const std::vector<std::string> names{"", ".", "..", "../escape", "a/b", std::string("x\0y", 3)};
  for (const auto& name : names) {
    EXPECT_THROW(store_.writeToolSchemas(name, {tool("t")}), std::invalid_argument) << name;
  }
  // These are the places the refused names would have led to: "../escape" beside the schemas
  // folder, "a/b" into a nested one, and "" or "." into the schemas folder itself.
  EXPECT_FALSE(fs::exists(root() / "mcp" / "escape"));
  EXPECT_FALSE(fs::exists(schemas() / "a"));
  EXPECT_FALSE(fs::exists(schemas() / "t.json"));
}

TEST_F(StoreToolCache, WriteFailuresAreThrown) {
  // A regular file occupies the path of the server's folder, so the folder cannot be created.
  writeFile(schemas() / "fs", "a file where the server folder would go");
  EXPECT_ANY_THROW(store_.writeToolSchemas("fs", {tool("t")}));
}

TEST_F(StoreToolCache, OverridesApplyWhenListing) {
  // The first entry has both a switch and a new name, to show that being disabled wins over the
  // rename.
  writeConfigText(R"({"mcpServers": {"gh": {"command": "x", "tools": {
      "hidden": {"enabled": false, "nameOverride": "never"},
      "kept": {"enabled": true},
      "renamed": {"nameOverride": "Zfind"},
      "blanked": {"descriptionOverride": ""}}}}})");
  store_.writeToolSchemas(
      "gh",
      {tool("hidden", "h"), tool("kept", "k", parseJson(R"({"type":"object"})")),
       tool("renamed", "Finds things", parseJson(R"({"properties":{"q":{"type":"string"}}})")),
       tool("blanked", "Old text"), tool("plain")});

  const auto records = store_.listIndexableTools();
  std::vector<std::string> names;
  for (const auto& record : records) names.push_back(record.name);
  // Sorting uses the overridden names: "renamed" is listed as "Zfind" and moves to the front,
  // since a capital Z sorts before small letters.
  EXPECT_EQ(names, (std::vector<std::string>{"Zfind", "blanked", "kept", "plain"}));

  EXPECT_EQ(records[0].description, "Finds things");
  const auto renamed = parseJson(records[0].schemaJSON);
  EXPECT_EQ(renamed["name"], "Zfind");
  EXPECT_EQ(renamed["description"], "Finds things");
  EXPECT_EQ(renamed["inputSchema"]["properties"]["q"]["type"], "string");
  // An override is also applied inside the schema text, which is then printed again in the stored
  // pretty form. Without an override, as for "kept" below, the text equals the file.
  EXPECT_EQ(records[0].schemaJSON, prettyJson(renamed, true));

  // An empty override is still an override: it replaces "Old text" with nothing, while an absent
  // one would leave the description as cached.
  EXPECT_EQ(records[1].description, "");
  EXPECT_EQ(parseJson(records[1].schemaJSON)["description"], "");
  EXPECT_EQ(records[2].schemaJSON, readFile(schemas() / "gh" / "kept.json"));
  EXPECT_EQ(records[3].description, "");
  EXPECT_EQ(records[3].serverName, "gh");
}

// A server with an allow-list offers only the tools it switches on: one cached before the list
// was set, one it lists later, one an override only renames. Caching its tools writes each
// tool the list leaves out switched off; a server without a list is not written to.
TEST_F(StoreToolCache, AnAllowListOffersOnlyTheToolsItSwitchesOn) {
  const auto config = R"({"mcpServers": {
      "codex": {"command": "x", "enabledToolsOnly": true, "tools": {
          "read": {"enabled": true}, "renamed": {"nameOverride": "Renamed"},
          "drop": {"enabled": false}}},
      "plain": {"command": "y", "tools": {"read": {"enabled": true}}}}})";
  writeConfigText(config);
  // Cached by hand, so only the listing's own rule keeps them out.
  writeFile(schemas() / "codex" / "early.json", R"({"name": "early"})");
  writeFile(schemas() / "codex" / "read.json", R"({"name": "read"})");
  std::vector<std::string> listed;
  for (const auto& record : store_.listIndexableTools()) listed.push_back(record.id());
  // "early" is missing from the list of tools and so is not offered. The server "plain"
  // contributes nothing yet because no tools of its own are cached.
  EXPECT_EQ(listed, std::vector<std::string>{"codex__read"});
  EXPECT_EQ(readConfigJson(), parseJson(config)) << "listing writes nothing";

  store_.writeToolSchemas("plain", {tool("read"), tool("write")});
  EXPECT_EQ(readConfigJson(), parseJson(config));
  store_.writeToolSchemas(
      "codex", {tool("read"), tool("write"), tool("renamed"), tool("drop"), tool("")});
  listed.clear();
  for (const auto& record : store_.listIndexableTools()) listed.push_back(record.id());
  // "renamed" stays out because its entry has no enabled value, and under an allow-list only an
  // explicit true counts. "plain" has no allow-list, so its "write" is offered without being
  // mentioned in the configuration.
  EXPECT_EQ(listed, (std::vector<std::string>{"codex__read", "plain__read", "plain__write"}));
  // Two entries change: "write" is added as switched off, and "renamed" gains the switch while
  // keeping its override. The tool with the empty name gets no entry.
  EXPECT_EQ(readConfigJson()["mcpServers"]["codex"], parseJson(R"({"command": "x",
      "enabledToolsOnly": true, "tools": {"read": {"enabled": true},
      "renamed": {"enabled": false, "nameOverride": "Renamed"}, "drop": {"enabled": false},
      "write": {"enabled": false}}})"));
}

TEST_F(StoreToolCache, ListingReadsEveryServerFolderAndSkipsWhatItCannotUse) {
  // The listing goes by the cached folders, so tools of the disabled server "b" appear, as do
  // those of "a", which has no entry at all.
  writeConfigText(R"({"mcpServers": {"b": {"command": "x", "disabled": true}}})");
  store_.writeToolSchemas("b", {tool("search", "from b")});
  store_.writeToolSchemas("a", {tool("search", "from a"), tool("Alpha")});  // not configured
  writeFile(schemas() / "a" / "broken.json", "{not json");
  // Valid JSON that is not an object with a string name is skipped silently; of all these files
  // only broken.json, which does not parse, produces a log line.
  writeFile(schemas() / "a" / "list.json", "[1, 2]");
  writeFile(schemas() / "a" / "nameless.json", R"({"name": 3})");
  writeFile(schemas() / "a" / "notes.txt", R"({"name": "txt"})");
  writeFile(schemas() / "a" / ".hidden.json", R"({"name": "hidden"})");
  writeFile(schemas() / ".cache" / "t.json", R"({"name": "in hidden folder"})");
  writeFile(schemas() / "loose.json", R"({"name": "not in a folder"})");
  writeFile(schemas() / "a" / "deeper" / "t.json", R"({"name": "one level too deep"})");

  std::vector<IndexableToolRecord> records;
  const auto log = testing::captureStderr([&] { records = store_.listIndexableTools(); });
  EXPECT_THAT(log, StartsWith("[StoreManager] failed to read schema broken.json: "));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

  std::vector<std::string> seen;
  for (const auto& record : records) seen.push_back(record.serverName + "/" + record.name);
  EXPECT_EQ(seen, (std::vector<std::string>{"a/Alpha", "a/search", "b/search"}));
  // Both servers offer a tool called "search"; the server name in the id keeps the two apart.
  EXPECT_NE(records[1].id(), records[2].id());
}

// A handle keeps what it read of the schema files between listings; whatever changed in
// between, its listing is the one a new handle reads from scratch. Enough tools that the files
// are read side by side.
// More server folders than the process may keep open at once are all listed: no folder stays
// open while the files are read.
TEST_F(StoreToolCache, ListingNeedsNoDescriptorPerServer) {
  constexpr int kServers = 120;
  for (int i = 0; i < kServers; ++i) {
    writeFile(schemas() / ("s" + std::to_string(i)) / "t.json", R"({"name":"t"})");
  }
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit low = original;
  // Only the soft limit is lowered. The hard limit stays as it was, so the process can raise the
  // soft one again without extra rights.
  low.rlim_cur = 96;  // below the folder count, above what the process already holds
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const auto records = store_.listIndexableTools();
  ::setrlimit(RLIMIT_NOFILE, &original);
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kServers));
}

TEST_F(StoreToolCache, RepeatedListingsMatchAFreshReadAfterEveryChange) {
  auto tools = [](const std::string& prefix, int count) {
    std::vector<ToolDefinition> list;
    for (int i = 0; i < count; ++i) {
      list.push_back(tool(prefix + std::to_string(i), prefix + " tool " + std::to_string(i)));
    }
    return list;
  };
  writeConfigText(R"({"mcpServers": {"a": {"command": "x"}, "b": {"command": "x"}}})");
  store_.writeToolSchemas("a", tools("a", 150));
  store_.writeToolSchemas("b", tools("b", 150));
  auto fresh = [&] { return StoreManager(root()).listIndexableTools(); };
  ASSERT_EQ(store_.listIndexableTools().size(), 300u);

  // The changes build on each other, so their order matters. The listing starts at 300 tools and
  // goes to 270 after the rewrite of "b", 269 after the removal, 268 after the broken file, 271
  // with server "c" and 151 once "b" is gone.
  const std::vector<std::pair<std::string, std::function<void()>>> changes{
      {"one server rewritten", [&] { store_.writeToolSchemas("b", tools("B", 120)); }},
      {"one file edited in place",
       [&] {
         // The temporary stream closes at the end of this statement, so the new text is in the
         // file before the next listing reads it.
         std::ofstream(schemas() / "a" / "a7.json") << R"({"name":"a7","description":"edited"})";
       }},
      {"one file removed", [&] { fs::remove(schemas() / "a" / "a8.json"); }},
      {"one file broken", [&] { writeFile(schemas() / "a" / "a9.json", "{oops"); }},
      {"a server added", [&] { store_.writeToolSchemas("c", tools("c", 3)); }},
      {"an override set",
       [&] {
         store_.setToolOverride("a", "a1", ToolOverride{std::nullopt, "renamed", "d"});
       }},
      {"a server folder removed", [&] { fs::remove_all(schemas() / "b"); }},
  };
  for (const auto& [what, change] : changes) {
    change();
    std::vector<IndexableToolRecord> cached;
    const auto log = testing::captureStderr([&] { cached = store_.listIndexableTools(); });
    // The new handle has no earlier listing of its own, so any stale record kept by store_ shows
    // up as a difference.
    EXPECT_EQ(cached, fresh()) << what;
    if (what == "one file broken") {
      // store_ had read a valid a9.json before, and must report the failure now instead of serving
      // the tool it remembers.
      EXPECT_THAT(log, HasSubstr("a9.json")) << what;
    }
  }
}

TEST_F(StoreToolCache, UsageCountsAreStoredAndSaturate) {
  // An empty id is ignored before any file is touched, so the usage file is not even created.
  store_.recordToolUse("", 1);
  EXPECT_FALSE(fs::exists(store_.usageURL()));

  store_.recordToolUse("gh__search", 1);
  store_.recordToolUse("gh__search", 1);
  store_.recordToolUse("fs__read/file", 1);
  EXPECT_EQ(readFile(store_.usageURL()),
            "{\n  \"fs__read\\/file\" : 1,\n  \"gh__search\" : 2\n}\n");

  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // The first value is one below the largest 64-bit integer, so adding 5 would overflow and must
  // stop at the maximum. Likewise -5 plus the smallest integer must stop at the minimum.
  writeFileAtomically(store_.usageURL(), R"({"big": 9223372036854775806, "small": -5})");
  store_.recordToolUse("big", 5);
  store_.recordToolUse("small", std::numeric_limits<std::int64_t>::min());
  const auto counts = store_.readUsage();
  EXPECT_EQ(counts.at("big"), kMax);
  EXPECT_EQ(counts.at("small"), std::numeric_limits<std::int64_t>::min());
}

TEST_F(StoreToolCache, UnreadableUsageCountsAsEmpty) {
  fs::create_directories(root());
  // One value that is not an integer makes the whole file unusable: the valid count for "a" is not
  // salvaged.
  writeFileAtomically(store_.usageURL(), R"({"a": 1, "b": "two"})");
  std::map<std::string, std::int64_t> counts;
  EXPECT_THAT(testing::captureStderr([&] { counts = store_.readUsage(); }),
              StartsWith("[StoreManager] Failed to read usage.json: "));
  EXPECT_TRUE(counts.empty());

  testing::captureStderr([&] { store_.recordToolUse("c", 1); });
  // The new count starts from the empty result and replaces the unreadable file, so "a" is gone
  // from it.
  EXPECT_EQ(store_.readUsage(), (std::map<std::string, std::int64_t>{{"c", 1}}));
}

TEST_F(StoreToolCache, UsageWriteFailuresAreLoggedNotThrown) {
  writeFile(root_ / "plain-file", "x");
  // The store's root lies beneath a regular file, so its folders cannot be created and every write
  // fails.
  StoreManager store(root_ / "plain-file" / "agent");
  const auto log = testing::captureStderr([&] { store.recordToolUse("gh__search", 1); });
  // The leading newline in the pattern requires at least one other line in the log before this
  // one.
  EXPECT_THAT(log, HasSubstr("\n[StoreManager] Failed to record usage for \"gh__search\": "));
}

TEST_F(StoreToolCache, ConcurrentCallsAreAllCounted) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      // Each thread has a handle of its own, so a lock held inside one StoreManager would not be
      // enough: the read, add and write of the shared file must exclude other handles too.
      StoreManager store(root());
      for (int i = 0; i < kCalls; ++i) {
        store.recordToolUse("shared__tool", 1);
        store.recordToolUse("own__" + std::to_string(t), 1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto counts = store_.readUsage();
  // Eight threads with 25 calls each must give 200. The counts per thread matter as well, because
  // an update that overwrote the file with an older copy would lose other threads' entries.
  EXPECT_EQ(counts.at("shared__tool"), kThreads * kCalls);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(counts.at("own__" + std::to_string(t)), kCalls);
}

}  // namespace
}  // namespace varno
