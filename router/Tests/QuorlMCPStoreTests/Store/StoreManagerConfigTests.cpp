/*
 * Exercises StoreManager's reading and changing of router_config.json. Tests set the file up
 * through store calls or as raw text, make a change, and compare either the exact bytes or the
 * configuration read back. A change reads the whole file, alters one part, validates the whole
 * result and writes it if the bytes differ, so many tests check that a refused or idle change
 * leaves the file as it was. Reading is more lenient: a file that fails to parse gives an empty
 * list, or the last good configuration if the store was told to keep it. The last test runs
 * changes from several threads at once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "QuorlMCPStore/Records/RouterConfigError.hpp"
#include "QuorlMCPStore/Store/StoreManagerError.hpp"
#include "StoreTestFixture.hpp"
#include "VarnoTestSupport/StderrCapture.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace varno {
namespace {

// Builds an entry with nothing set but the command and, if given, the arguments. Leaving `args`
// out means absent rather than an empty list, so comparing with such an entry also proves that no
// other field is left over.
ServerEntry local(std::string command, std::optional<std::vector<std::string>> args = {}) {
  ServerEntry entry;
  entry.command = std::move(command);
  entry.args = std::move(args);
  return entry;
}

// Keeps the order of the list, so comparisons made through it check the sorting as well as the
// members.
std::vector<std::string> names(const std::vector<ServerInfo>& servers) {
  std::vector<std::string> result;
  for (const auto& server : servers) result.push_back(server.name);
  return result;
}

class StoreManagerConfig : public testing::StoreTest {};

// Compares whole files because the form is part of the contract: sorted members, a blank on both
// sides of the colon, slashes escaped and a final line feed.
TEST_F(StoreManagerConfig, AddToggleAndExposeWriteTheStoredForm) {
  store_.addServer("fs", local("npx", std::vector<std::string>{"-y", "@scope/fs", "/tmp"}));
  EXPECT_EQ(configText(),
            "{\n"
            "  \"mcpServers\" : {\n"
            "    \"fs\" : {\n"
            "      \"args\" : [\n"
            "        \"-y\",\n"
            "        \"@scope\\/fs\",\n"
            "        \"\\/tmp\"\n"
            "      ],\n"
            "      \"command\" : \"npx\"\n"
            "    }\n"
            "  }\n"
            "}\n");
  EXPECT_TRUE(fs::is_directory(root() / "mcp" / "schemas"));

  // Both settings differ from their defaults here, so both get stored.
  store_.toggleServer("fs", false);
  store_.setExposure("fs", ExposureMode::direct);
  EXPECT_EQ(configText(),
            "{\n"
            "  \"mcpServers\" : {\n"
            "    \"fs\" : {\n"
            "      \"args\" : [\n"
            "        \"-y\",\n"
            "        \"@scope\\/fs\",\n"
            "        \"\\/tmp\"\n"
            "      ],\n"
            "      \"command\" : \"npx\",\n"
            "      \"disabled\" : true,\n"
            "      \"exposure\" : \"direct\"\n"
            "    }\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(store_.exposureFor("fs"), ExposureMode::direct);
  EXPECT_FALSE(store_.listServers().front().active);

  // Defaults are stored by leaving the member out. Turning both settings back must therefore
  // restore the very bytes from before, with no "disabled" : false and no "exposure" : "routed".
  store_.toggleServer("fs", true);
  store_.setExposure("fs", ExposureMode::routed);
  EXPECT_EQ(configText(),
            "{\n  \"mcpServers\" : {\n    \"fs\" : {\n      \"args\" : [\n        \"-y\",\n"
            "        \"@scope\\/fs\",\n        \"\\/tmp\"\n      ],\n"
            "      \"command\" : \"npx\"\n    }\n  }\n}\n");
  EXPECT_EQ(store_.exposureFor("fs"), ExposureMode::routed);
  // An unknown server answers with the default mode and does not throw.
  EXPECT_EQ(store_.exposureFor("nobody"), ExposureMode::routed);
}

// The server is on already, but the stored form of "on" is no member at all, so an explicit false
// is cleaned away.
TEST_F(StoreManagerConfig, ToggleOnRemovesAStoredFalse) {
  writeConfigText(R"({"mcpServers": {"a": {"command": "x", "disabled": false}}})");
  store_.toggleServer("a", true);
  EXPECT_THAT(configText(), Not(HasSubstr("disabled")));
}

TEST_F(StoreManagerConfig, ReaddingKeepsToolsAndExposureButNotDisabled) {
  writeConfigText(R"({"mcpServers": {"gh": {"command": "old", "args": ["a"], "disabled": true,
      "exposure": "direct", "tools": {"search": {"nameOverride": "find"}}}}})");
  // The new entry sets neither tools nor exposure, so the stored ones carry over. Command and
  // arguments are replaced outright: the old ["a"] must not end up behind the new command. The
  // switch is not carried over either, which turns the server on again.
  store_.addServer("gh", local("new"));
  const auto entry = store_.readRouterConfig().mcpServers.at("gh");
  EXPECT_EQ(entry.command, "new");
  EXPECT_FALSE(entry.args.has_value());
  EXPECT_FALSE(entry.disabled.has_value());
  EXPECT_EQ(entry.exposure, ExposureMode::direct);
  EXPECT_EQ(entry.tools->at("search").nameOverride, "find");

  // What the new entry does set wins over the stored value, and an empty tools map counts as set:
  // it wipes the overrides, where an absent one would have kept them.
  auto replacement = local("newer");
  replacement.tools = std::map<std::string, ToolOverride>{};
  replacement.exposure = ExposureMode::routed;
  store_.addServer("gh", replacement);
  const auto replaced = store_.readRouterConfig().mcpServers.at("gh");
  EXPECT_TRUE(replaced.tools->empty());
  EXPECT_EQ(replaced.exposure, ExposureMode::routed);
}

// Every change of an entry keeps its allow-list mark; the mark that the import, not the user,
// switched the server off goes once the user turns the switch.
TEST_F(StoreManagerConfig, EveryChangeKeepsTheAllowListMarks) {
  // `untilToolsKnown` is whether the import's mark must still be there after the change.
  struct Case {
    const char* label;
    std::function<void()> change;
    bool untilToolsKnown;
  };
  // With this option re-adding leaves the switch as it was, so the import's mark stays with it.
  // Plain re-adding drops both.
  StoreManager::AddServerOptions keepSwitch;
  keepSwitch.keepDisabled = true;
  const Case cases[] = {
      {"exposure", [&] { store_.setExposure("c", ExposureMode::direct); }, true},
      {"tool override", [&] { store_.setToolOverride("c", "t", ToolOverride{false, {}, {}}); },
       true},
      {"override cleared", [&] { store_.clearToolOverride("c", "read"); }, true},
      {"re-added", [&] { store_.addServer("c", local("new")); }, false},
      {"re-added keeping the switch", [&] { store_.addServer("c", local("new"), keepSwitch); },
       true},
      {"another server", [&] { store_.addServer("d", local("d")); }, true},
      {"switched off", [&] { store_.toggleServer("c", false); }, false},
      {"switched on", [&] { store_.toggleServer("c", true); }, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    // The file is written anew for each row, so no row sees the change of the one before. Its
    // server is off already, and even so, switching it off again clears the import's mark, since
    // the state is now the user's choice.
    writeConfigText(R"({"mcpServers": {"c": {"command": "x", "disabled": true,
        "enabledToolsOnly": true, "disabledUntilToolsKnown": true,
        "tools": {"read": {"enabled": true}}}}})");
    row.change();
    const auto entry = store_.readRouterConfig().mcpServers.at("c");
    EXPECT_EQ(entry.enabledToolsOnly, true);
    // An absent mark and a stored false mean the same here.
    EXPECT_EQ(entry.disabledUntilToolsKnown.value_or(false), row.untilToolsKnown);
  }
}

TEST_F(StoreManagerConfig, AChangeThatLeavesTheSameBytesDoesNotRewriteTheFile) {
  // Routers reload on every new date of the file, so an unchanged one keeps its date.
  store_.addServer("fs", local("npx"));
  const auto file = store_.routerConfigURL();
  // Moving the date back an hour makes a rewrite visible however coarse the file system's clock
  // is.
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(file, past);
  // The inode gives away a file replaced by rename, even if the new one were given the old date.
  const auto inode = [&] {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_ino;
  };
  const auto before = inode();
  // Each of these asks for what is already stored, so each ends in the same bytes.
  store_.addServer("fs", local("npx"));
  store_.toggleServer("fs", true);
  store_.setExposure("fs", ExposureMode::routed);
  EXPECT_EQ(fs::last_write_time(file), past);
  EXPECT_EQ(inode(), before);

  // The counter-check: a change that does alter the bytes must move the date, otherwise routers
  // would not reload.
  store_.toggleServer("fs", false);
  EXPECT_NE(fs::last_write_time(file), past);
  EXPECT_THAT(configText(), HasSubstr("\"disabled\" : true"));
}

TEST_F(StoreManagerConfig, ValidationFailuresThrowTheirTextAndLeaveTheFileAlone) {
  // The text is compact, unlike what the store writes, so even a rewrite with equal content would
  // be noticed.
  const std::string original = R"({"mcpServers":{"a":{"command":"x"},"b":{"url":"https://h/mcp"}},)"
                               R"("namespaces":{"work":{"servers":["a"]}}})";
  writeConfigText(original);
  // Blank counts as missing for command and url alike. An entry made of white space must fail just
  // as an empty one does.
  ServerEntry blank;
  blank.command = " \t\n";
  blank.url = "\u00a0";  // a no-break space is blank too
  struct Case {
    std::function<void()> change;
    std::string text;
  };
  const Case cases[] = {
      {[&] { store_.addServer("c", ServerEntry{}); },
       R"(router_config invalid: server "c" has neither a command nor a url)"},
      {[&] { store_.addServer("c", blank); },
       R"(router_config invalid: server "c" has neither a command nor a url)"},
      {[&] { store_.addServer(" \n", local("x")); },
       "router_config invalid: a server entry has an empty name"},
      {[&] {
         // Server b exists and gh does not, so one unknown name is enough to refuse the namespace.
         store_.setNamespace("team", {"b", "gh"}, std::nullopt);
       },
       R"(router_config invalid: namespace "team" references unknown server "gh")"},
  };
  for (const auto& c : cases) {
    try {
      c.change();
      // Without this a change that goes through silently would pass the test, as the catch block
      // would never run.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const RouterConfigError& error) {
      EXPECT_EQ(error.what(), c.text);
    }
    EXPECT_EQ(configText(), original) << c.text;
  }

  // The namespace goes first because it lists a, so no reference to that server is left when it is
  // removed.
  store_.removeNamespace("work");
  store_.removeServer("a");
  EXPECT_EQ(names(store_.listServers()), (std::vector<std::string>{"b"}));
  EXPECT_THAT(configText(), Not(HasSubstr("namespaces")));
}

// Validation covers the whole configuration and not just the entry being changed. The empty
// command of "broken" therefore stops changes to a, to its tools and to namespaces. Reading
// accepts such a file, which is why writing back exactly what was read throws as well.
TEST_F(StoreManagerConfig, AHandEditedInvalidEntryBlocksEveryChangeUntilMended) {
  const std::string original = R"({"mcpServers":{"a":{"command":"x"},"broken":{"command":""}}})";
  writeConfigText(original);
  const std::function<void()> changes[] = {
      [&] { store_.addServer("c", local("y")); },
      [&] { store_.toggleServer("a", false); },
      [&] { store_.setExposure("a", ExposureMode::direct); },
      [&] { store_.setNamespace("n", {"a"}, "d"); },
      [&] {
        store_.setToolOverride("a", "t", ToolOverride{false, {}, {}});
      },
      [&] { store_.writeRouterConfig(store_.readRouterConfig()); },
  };
  for (const auto& change : changes) {
    EXPECT_THROW(change(), RouterConfigError);
    EXPECT_EQ(configText(), original);
  }
  // Replacing the broken entry is allowed, because what gets validated is the result, and that is
  // whole again. The toggle that failed above now works.
  store_.addServer("broken", local("fixed"));
  store_.toggleServer("a", false);
  EXPECT_FALSE(store_.listServers().front().active);
}

// A change aimed at an unknown name does not throw: it logs one line and returns. Clearing an
// override that is not there is silent, since the wanted state already holds.
TEST_F(StoreManagerConfig, UnknownNamesAreLoggedAndNothingIsWritten) {
  const std::string original = R"({"mcpServers":{"a":{"command":"x","tools":{"t":{}}}}})";
  writeConfigText(original);
  const auto before = fs::last_write_time(store_.routerConfigURL());
  struct Case {
    std::function<void()> change;
    std::string line;
  };
  const Case cases[] = {
      {[&] { store_.setExposure("gh", ExposureMode::direct); },
       "[StoreManager] setExposure: server \"gh\" not found\n"},
      {[&] { store_.toggleServer("gh", false); },
       "[StoreManager] toggleServer: server \"gh\" not found\n"},
      {[&] { store_.removeServer("gh"); },
       "[StoreManager] removeServer: server \"gh\" not found\n"},
      {[&] {
         store_.setToolOverride("gh", "t", ToolOverride{false, {}, {}});
       },
       "[StoreManager] setToolOverride: server \"gh\" not found\n"},
      {[&] { store_.removeNamespace("work"); },
       "[StoreManager] removeNamespace: namespace \"work\" not found\n"},
      {[&] { store_.clearToolOverride("gh", "t"); }, ""},
      {[&] { store_.clearToolOverride("a", "other"); }, ""},
  };
  for (const auto& c : cases) {
    // The captured text is compared whole, so an additional line fails the row, as does any output
    // where none is expected.
    EXPECT_EQ(testing::captureStderr(c.change), c.line);
    EXPECT_EQ(configText(), original);
  }
  // One look at the date after the loop is enough, as a write by any row would have moved it.
  EXPECT_EQ(fs::last_write_time(store_.routerConfigURL()), before);
}

TEST_F(StoreManagerConfig, UndecodableFilesReadAsEmptyWithOneLogLine) {
  // Three ways to fail: no JSON at all, an object without mcpServers, and one field of the wrong
  // type. The last shows that a single bad field rejects the whole file, so server a is not listed
  // with that field ignored.
  for (const char* text : {"", "{}", "{\"mcpServers\": {\"a\": {\"disabled\": \"no\"}}}"}) {
    writeConfigText(text);
    std::vector<ServerInfo> servers;
    const auto log = testing::captureStderr([&] { servers = store_.listServers(); });
    EXPECT_TRUE(servers.empty());
    EXPECT_THAT(log,
                ::testing::StartsWith("[StoreManager] Failed to read/parse router_config.json: "));
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
}

// A router reads the file at every call, so one that an editor is saving in place (empty, then
// half written) would read as "no servers": it serves the last configuration that parsed
// instead, logs the first failure of each spell only, and takes the file again once it parses.
TEST_F(StoreManagerConfig, AReaderKeepingTheLastParsedConfigurationServesItWhileTheFileFails) {
  store_.addServer("a", local("x"));
  const std::string saved = configText();
  store_.keepLastParsedRouterConfig();
  // A good read before the file breaks, so there is a parsed configuration to fall back on.
  EXPECT_THAT(names(store_.listServers()), ::testing::ElementsAre("a"));
  EXPECT_EQ(store_.routerConfigReadFailure(), std::nullopt);

  std::string log = testing::captureStderr([&] {
    // Cuts the text as a half-finished save would. The text ends in a brace and a line feed, so
    // the last length has to drop two characters: without the line feed alone it would still
    // parse.
    for (std::size_t length :
         {std::size_t{0}, std::size_t{1}, saved.size() / 2, saved.size() - 2}) {
      writeConfigText(saved.substr(0, length));
      EXPECT_THAT(names(store_.listServers()), ::testing::ElementsAre("a")) << length;
      EXPECT_TRUE(store_.routerConfigReadFailure()) << length;
    }
    writeConfigText("{}");  // parses, but is no configuration
    EXPECT_THAT(names(store_.listServers()), ::testing::ElementsAre("a"));
  });
  EXPECT_THAT(log,
              ::testing::StartsWith("[StoreManager] Failed to read/parse router_config.json: "));
  EXPECT_THAT(log, ::testing::EndsWith(
                       "; serving the last configuration that parsed until it parses again\n"));
  // Five bad texts were read in this spell, four cut ones and the {}, yet one line is logged.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

  // The fallback serves readers alone. A change built on it would overwrite whatever the editor is
  // in the middle of saving.
  EXPECT_THROW(store_.addServer("b", local("y")), FileError);  // no change on such a file
  // Once the file parses again, changes work, the failure is cleared, and the configuration with b
  // becomes the one to fall back on.
  writeConfigText(saved);
  store_.addServer("b", local("y"));
  EXPECT_THAT(names(store_.listServers()), ::testing::ElementsAre("a", "b"));
  EXPECT_EQ(store_.routerConfigReadFailure(), std::nullopt);
  // A new spell is logged again and serves the newer configuration.
  log = testing::captureStderr([&] {
    writeConfigText("{\"mcpServers\": {");
    EXPECT_THAT(names(store_.listServers()), ::testing::ElementsAre("a", "b"));
  });
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  // A missing file is a configuration of its own: no servers.
  fs::remove(store_.routerConfigURL());
  // The kept configuration must not hide a deleted file, so the list is empty and no failure is
  // reported.
  EXPECT_THAT(names(store_.listServers()), ::testing::IsEmpty());
  EXPECT_EQ(store_.routerConfigReadFailure(), std::nullopt);
}

// Writing from an empty configuration after a failed read would wipe the user's servers, so the
// change throws before it writes. Even removing a namespace that does not exist throws here,
// because reading comes before the lookup.
TEST_F(StoreManagerConfig, AChangeNeverReplacesAFileItCannotRead) {
  const std::string original = "{\"mcpServers\": {\"a\": {\"command\": \"x\"},}";  // stray comma
  writeConfigText(original);
  const std::function<void()> changes[] = {
      [&] { store_.addServer("b", local("y")); },
      [&] { store_.toggleServer("a", false); },
      [&] { store_.setNamespace("n", {}, std::nullopt); },
      [&] { store_.removeNamespace("n"); },
  };
  for (const auto& change : changes) {
    try {
      change();
      ADD_FAILURE() << "the change went through";
    } catch (const FileError& error) {
      // The message has to name the file and say it was left alone, so that the user knows what to
      // mend.
      EXPECT_THAT(error.what(), HasSubstr(store_.routerConfigURL().string()));
      EXPECT_THAT(error.what(), HasSubstr("left untouched"));
    }
    EXPECT_EQ(configText(), original);
  }

  // A path that exists but cannot be read as a file (root reads any file regardless of mode).
  fs::remove(store_.routerConfigURL());
  // A directory in the file's place cannot be read as a file whoever runs the test. Its child
  // shows afterwards that nothing was removed to make room.
  fs::create_directories(store_.routerConfigURL() / "inside");
  EXPECT_THROW(store_.addServer("b", local("y")), FileError);
  EXPECT_TRUE(fs::is_directory(store_.routerConfigURL() / "inside"));
  // Listing the same path does not throw and reports no servers.
  EXPECT_TRUE(store_.listServers().empty());
}

// Names compare by character value, not by number or locale: "10" precedes "9" because 1 is below
// 9, capitals precede small letters, and é, beyond ASCII, comes last.
TEST_F(StoreManagerConfig, ServersListByCodePoint) {
  for (const char* name : {"beta", "alpha", "Alpha", "9", "10", "Zeta", "éclair"}) {
    store_.addServer(name, local("x"));
  }
  EXPECT_EQ(names(store_.listServers()),
            (std::vector<std::string>{"10", "9", "Alpha", "Zeta", "alpha", "beta", "éclair"}));
}

TEST_F(StoreManagerConfig, NamespacesListSortedAndTheLastRemovalDropsTheMember) {
  store_.addServer("a", local("x"));
  store_.addServer("b", local("x"));
  store_.setNamespace("work", {"b", "a"}, "Work things");
  store_.setNamespace("Home", {}, std::nullopt);
  // Namespaces are sorted by name, but the servers within one keep the order they were given, b
  // before a.
  EXPECT_EQ(store_.listNamespaces(),
            (std::vector<StoreManager::NamespaceInfo>{{"Home", {}, std::nullopt},
                                                      {"work", {"b", "a"}, "Work things"}}));
  // With "work" still there the member stays. It goes with the last namespace, so no empty object
  // is left in the file.
  store_.removeNamespace("Home");
  EXPECT_THAT(configText(), HasSubstr("\"namespaces\""));
  store_.removeNamespace("work");
  EXPECT_THAT(configText(), Not(HasSubstr("namespaces")));
  EXPECT_TRUE(store_.listNamespaces().empty());
}

TEST_F(StoreManagerConfig, ResolvingANamespace) {
  writeConfigText(R"({"mcpServers": {"a": {"command": "x"}, "b": {"command": "x", "disabled": true},
      "c": {"url": "https://h"}}, "namespaces": {"work": {"servers": ["b", "missing", "a"]}}})");
  // No name and a blank name both mean every server, switched off ones included.
  const auto all = store_.resolveServersForNamespace(std::nullopt);
  EXPECT_EQ(names(all), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(store_.resolveServersForNamespace(std::string(" \t")), all);

  std::vector<ServerInfo> work;
  const auto log = testing::captureStderr(
      [&] { work = store_.resolveServersForNamespace(std::string("work")); });
  // The result follows the sorted server list and not the namespace's own order of b, missing, a.
  // Server b is off but still returned, so a caller has to look at `active`.
  EXPECT_EQ(names(work), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(work[1].active);
  EXPECT_EQ(log,
            "[StoreManager] namespace \"work\" references unknown server \"missing\" (skipped)\n");

  // Although a blank name means no namespace, other names are matched exactly: " work " is not
  // trimmed to "work".
  for (const char* name : {"play", " work "}) {
    try {
      store_.resolveServersForNamespace(std::string(name));
      ADD_FAILURE() << name;
    } catch (const StoreManagerError& error) {
      EXPECT_EQ(error.code(), 404);
      EXPECT_STREQ(StoreManagerError::domain(), "StoreManager");
      EXPECT_EQ(error.what(), "namespace \"" + std::string(name) + "\" not found");
    }
  }
}

TEST_F(StoreManagerConfig, ToolOverridesMergeFieldByFieldAndClearToAbsent) {
  writeConfigText(
      R"({"mcpServers": {"gh": {"command": "x", "tools": {"search": {"nameOverride": "find"}}}}})");
  // Fields left unset in the call keep their stored values. The stored name "find" plus the false
  // given here make {false, "find", unset}, so one field can be changed without repeating the
  // others.
  store_.setToolOverride("gh", "search", ToolOverride{false, std::nullopt, std::nullopt});
  store_.setToolOverride("gh", "create", ToolOverride{std::nullopt, std::nullopt, "Make one"});
  auto tools = *store_.readRouterConfig().mcpServers.at("gh").tools;
  EXPECT_EQ(tools.at("search"), (ToolOverride{false, "find", std::nullopt}));
  EXPECT_EQ(tools.at("create"), (ToolOverride{std::nullopt, std::nullopt, "Make one"}));

  // Clearing removes the tool's whole override. The tools member stays while "create" has one and
  // goes with the last.
  store_.clearToolOverride("gh", "search");
  EXPECT_THAT(configText(), HasSubstr("\"tools\""));
  store_.clearToolOverride("gh", "create");
  EXPECT_THAT(configText(), Not(HasSubstr("tools")));
  // Equality with a bare entry shows that setting and clearing overrides left no other trace.
  EXPECT_EQ(store_.readRouterConfig().mcpServers.at("gh"), local("x"));
}

TEST_F(StoreManagerConfig, WriteRouterConfigValidatesAndKeepsTheFileMode) {
  RouterConfig config;
  config.mcpServers["a"] = local("x");
  store_.writeRouterConfig(config);
  // Narrows the mode between two writes. A write that replaces the file would otherwise bring a
  // new file's default mode with it.
  fs::permissions(store_.routerConfigURL(), fs::perms::owner_read | fs::perms::owner_write);
  config.mcpServers["b"] = ServerEntry{};
  // The refused write comes before the good one, so the final comparison also shows that the
  // failure did no lasting harm.
  EXPECT_THROW(store_.writeRouterConfig(config), RouterConfigError);
  config.mcpServers["b"] = local("y");
  store_.writeRouterConfig(config);
  EXPECT_EQ(store_.readRouterConfig(), config);
  EXPECT_EQ(fs::status(store_.routerConfigURL()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Each addition reads the whole file and writes it back, so two that overlap without a lock would
// lose one of the servers.
TEST_F(StoreManagerConfig, ConcurrentChangesFromSeveralThreadsAreAllKept) {
  constexpr int kThreads = 8;
  constexpr int kServersEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it while the
    // threads run.
    threads.emplace_back([this, t] {
      // A second handle on the same store shares the per-file lock.
      StoreManager store(root());
      for (int i = 0; i < kServersEach; ++i) {
        store.addServer("s" + std::to_string(t) + "-" + std::to_string(i), local("x"));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // All 8 × 10 names are distinct, so a count below 80 means that a change was lost.
  EXPECT_EQ(store_.listServers().size(), static_cast<std::size_t>(kThreads * kServersEach));
  // The temporary files of atomic writes must be gone as well, whichever threads were competing.
  for (const auto& entry : fs::directory_iterator(root())) {
    EXPECT_FALSE(isAtomicWriteTemporaryName(entry.path().filename().string()));
  }
}

}  // namespace
}  // namespace varno
