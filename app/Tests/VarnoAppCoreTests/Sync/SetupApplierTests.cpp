#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>

#include "Managers/Trash/RestoredName.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Records/ServerName.hpp"
#include "QuorlMCPStore/SkillsRules/RuleState.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "Sync/LiveSetupFixture.hpp"
#include "Sync/Setup/LiveSetupApplier.hpp"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

PortableServer portableServer(const std::string& name, std::vector<std::string> secrets = {}) {
  PortableServer result;
  result.name = name;
  result.transport = Transport::local("npx", {"-y", "@acme/" + name + "-mcp"});
  for (std::size_t index = 0; index < secrets.size(); ++index) {
    // One in env, the next in headers: both count.
    auto& values = index % 2 == 0 ? result.env : result.headers;
    values.emplace("V" + std::to_string(index), ConfigValue::secretRef(secrets[index]));
  }
  return result;
}

PortableSetup withServers(std::vector<PortableServer> servers) {
  PortableSetup setup;
  setup.servers = std::move(servers);
  return setup;
}

std::string existed(const std::string& name, const std::string& copy) {
  return "\u201C" + name + "\u201D already existed \u2014 added as a copy (\u201C" + copy +
         "\u201D).";
}

std::string needs(const std::string& name, const std::string& secret) {
  return "\u201C" + name + "\u201D needs secret \u201C" + secret +
         "\u201D, which wasn't provided \u2014 you'll be prompted when it first runs.";
}

class SetupApplierTest : public LiveSetupTest {
 protected:
  SetupApplierTest() { servers_.loadServers(); }

  ApplyReport apply(const PortableSetup& setup, const ImportChoices& choices) {
    LiveSetupApplier applier(servers_, vault_, rules_, skills_);
    return applier.apply(setup, choices);
  }

  std::string rulesStateText() const {
    return readFileIfExists(agent() / "rules_state.json").value_or("");
  }

  std::optional<std::string> vaultDescription(const std::string& name) {
    for (const auto& secret : vault_.secrets()) {
      if (secret.name == name) return secret.description;
    }
    return std::nullopt;
  }
};

TEST_F(SetupApplierTest, UnchosenServersAreSkippedWhileSecretsRulesAndSkillsStillApply) {
  PortableSetup setup;
  setup.servers = {portableServer("alpha"), portableServer("beta")};
  setup.rules = {{"style.md", "# Style\n", true, false}};
  setup.skills = {{"notes.md", "# Notes\n", true, false, std::nullopt}};
  setup.requiredSecrets = {{"TOKEN", "The token", {"alpha"}}};

  const auto report = apply(setup, {{"gamma"}, true, true, {{"TOKEN", "t0k"}}});

  EXPECT_EQ(report,
            (ApplyReport{{}, {"alpha", "beta"}, {"TOKEN"}, {}, {}, {"style.md", "notes"}, {}}));
  EXPECT_THAT(serverNames(), IsEmpty());
  EXPECT_EQ(vaultDescription("TOKEN"), "The token");
  EXPECT_TRUE(fs::exists(agent() / "rules/style.md"));
  EXPECT_TRUE(fs::exists(agent() / "skills/notes.md"));
}

TEST_F(SetupApplierTest, ATakenNameIsStoredAsACopyWhichIsHarvestedAndNamed) {
  // Other versions of alpha: a definition equal to the one held would be left out instead.
  const auto version = [](const std::string& tag) {
    PortableServer server = portableServer("alpha");
    server.transport = Transport::local("npx", {"-y", "@acme/alpha-mcp@" + tag});
    return server;
  };
  PortableSetup setup;
  setup.servers = {version("2"), version("3"), portableServer("beta")};
  apply(withServers({portableServer("alpha")}), {{"alpha"}, false, false, {}});
  const auto original = servers_.servers().front();
  ASSERT_THAT(harvested(), ElementsAre("alpha"));

  const auto report = apply(setup, {{"alpha", "beta"}, false, false, {}});

  EXPECT_THAT(report.installed, ElementsAre("alpha", "alpha", "beta"));
  EXPECT_THAT(report.skipped, IsEmpty());
  EXPECT_THAT(report.warnings, ElementsAre(existed("alpha", "alpha-restored"),
                                           existed("alpha", "alpha-restored-2")));
  EXPECT_THAT(serverNames(), ElementsAre("alpha", "alpha-restored", "alpha-restored-2", "beta"));
  EXPECT_EQ(servers_.servers().front().command, original.command);
  // Each harvest runs on a thread of its own, so they finish in any order.
  EXPECT_THAT(harvested(),
              UnorderedElementsAre("alpha", "alpha-restored", "alpha-restored-2", "beta"));
}

// A copy's name keeps to the store's 200-byte rule: the name is cut to make room for the
// suffix, never inside a character, and the copy is still recognised when the pack comes again.
TEST_F(SetupApplierTest, ACopyOfALongestNameIsCutToTheNameRule) {
  // 190 bytes, a three-byte character at 190..192, then 7 more: the first copy's cut (191 bytes)
  // falls inside the character.
  const std::string name = std::string(190, 'a') + "\u20AC" + std::string(7, 'b');
  ASSERT_EQ(name.size(), 200U);
  const auto version = [&](const std::string& tag) {
    PortableServer server = portableServer(name);
    server.transport = Transport::local("npx", {"-y", "@acme/long-mcp@" + tag});
    return server;
  };
  apply(withServers({version("1")}), {{name}, false, false, {}});
  const auto report = apply(withServers({version("2"), version("3")}), {{name}, false, false, {}});

  const std::string first = std::string(190, 'a') + "-restored";
  const std::string second = std::string(189, 'a') + "-restored-2";
  EXPECT_EQ(second.size(), 200U);
  EXPECT_THAT(report.warnings, ElementsAre(existed(name, first), existed(name, second)));
  EXPECT_THAT(serverNames(), UnorderedElementsAre(name, first, second));
  for (const auto& server : servers_.servers()) {
    EXPECT_LE(server.name.size(), kMaxServerNameBytes) << server.name;
    EXPECT_TRUE(isValidUtf8(server.name)) << server.name;
  }

  const auto again = apply(withServers({version("3")}), {{name}, false, false, {}});
  EXPECT_THAT(again.alreadyPresent, ElementsAre(second));
  EXPECT_EQ(servers_.servers().size(), 3U);
  harvested();
}

// A copy of a rule or skill file keeps within the file system's 255 bytes the same way.
TEST(RestoredFileName, ACopyOfALongFileNameIsCutToFitTheFileSystem) {
  // A 244-byte stem ending in a two-byte character: the first copy's cut (243 bytes) falls
  // inside it.
  const std::string taken = std::string(242, 'r') + "\u00E9.md";
  const std::string first = std::string(242, 'r') + "-restored.md";
  const auto copy = restoredName::forFile(taken, [&](const std::string& candidate) {
    return candidate == taken || candidate == first;
  });
  EXPECT_EQ(copy, std::string(241, 'r') + "-restored-2.md");
  EXPECT_EQ(copy.size(), 255U);
  EXPECT_EQ(restoredName::forFile("short.md", [](const std::string& c) { return c == "short.md"; }),
            "short-restored.md");
}

// Packs and synced records come from elsewhere: a name the management tools refuse used to be
// stored as given, and then became a path below the schema cache and a line of the logs.
TEST_F(SetupApplierTest, ANameTheManagementToolsRefuseIsWarnedAboutAndNotStored) {
  const std::string refused =
      " was not added \u2014 a server name must be one file name on one "
      "line, at most 200 bytes, without \u201C/\u201D and not "
      "\u201C.\u201D or \u201C..\u201D.";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../evil", "../evil"},
      {"a/b", "a/b"},
      {".", "."},
      {"..", ".."},
      {"two\nlines", "two?lines"},
      {std::string("a\0b", 3), "a?b"},
      {std::string(5000, 'n'), std::string(60, 'n') + "\u2026"},
      {"\x1B]0;owned\x07", "?]0;owned?"},
      {"tab\tname", "tab?name"},
      {"\xC2\x9B"
       "2J",
       "?2J"},
      {"evil\xE2\x80\xAE"
       "txt",
       "evil?txt"},
      {"\xE2\x81\xA6"
       "x\xE2\x81\xA9",
       "?x?"},
  };
  for (const auto& [name, shown] : cases) {
    const auto report = apply(withServers({portableServer(name)}), {{name}, false, false, {}});
    EXPECT_THAT(report.installed, IsEmpty());
    EXPECT_THAT(report.warnings, ElementsAre("\u201C" + shown + "\u201D" + refused));
  }
  const auto report = apply(withServers({portableServer(std::string(200, 'n'))}),
                            {{std::string(200, 'n')}, false, false, {}});
  EXPECT_THAT(report.warnings, IsEmpty());
  EXPECT_THAT(serverNames(), ElementsAre(std::string(200, 'n')));
  EXPECT_FALSE(fs::exists(agentHome_.parent_path() / "evil"));
}

// Rule and skill file names from a pack follow the server names' rule: nothing that could
// steer a terminal or reorder a listing reaches the rules or skills folder.
TEST_F(SetupApplierTest, RuleAndSkillFileNamesWithControlsAreWarnedAboutAndNotStored) {
  const std::string refused =
      " was not added \u2014 not a usable file name: one file name, without control characters.";
  PortableSetup setup;
  setup.rules = {{"\x1B]0;owned\x07.md", "# a\n", true, false},
                 {"evil\xE2\x80\xAE"
                  "dm.exe",
                  "# b\n", true, false},
                 {"../outside.md", "# c\n", true, false},
                 {"kept.md", "# d\n", true, false}};
  setup.skills = {{"tab\tname.md", "# e\n", true, false, std::nullopt},
                  {"\xC2\x9B"
                   "2J.md",
                   "# f\n", true, false, std::nullopt},
                  {"\xE2\x81\xA6"
                   "iso.md",
                   "# g\n", true, false, std::nullopt}};

  const auto report = apply(setup, {{}, true, true, {}});

  EXPECT_THAT(
      report.warnings,
      ElementsAre("\u201C?]0;owned?.md\u201D" + refused, "\u201Cevil?dm.exe\u201D" + refused,
                  "\u201C../outside.md\u201D" + refused, "\u201Ctab?name.md\u201D" + refused,
                  "\u201C?2J.md\u201D" + refused, "\u201C?iso.md\u201D" + refused));
  std::vector<std::string> stored;
  for (const char* folder : {"rules", "skills"}) {
    for (const auto& entry : fs::directory_iterator(agent() / folder)) {
      stored.push_back(std::string(folder) + "/" + entry.path().filename().string());
    }
  }
  EXPECT_THAT(stored, ElementsAre("rules/kept.md"));
}

TEST_F(SetupApplierTest, SecretWarningsNameEachUnfilledReferenceInOrder) {
  PortableSetup setup;
  setup.servers = {portableServer("one", {"BETA", "ALPHA"}),
                   portableServer("two", {"GAMMA", "GAMMA", "DELTA"})};
  setup.requiredSecrets = {{"ALPHA", "first", {"one"}}, {"ALPHA", "second", {"one"}}};

  const auto report =
      apply(setup, {{"one", "two"}, false, false, {{"ALPHA", "a"}, {"DELTA", ""}, {"EXTRA", "e"}}});

  EXPECT_THAT(report.warnings,
              ElementsAre(needs("one", "BETA"), needs("two", "DELTA"), needs("two", "GAMMA")));
  EXPECT_THAT(report.secretsStored, ElementsAre("ALPHA", "EXTRA"));
  EXPECT_EQ(vaultDescription("ALPHA"), "first");
  EXPECT_EQ(vaultDescription("EXTRA"), "");
  EXPECT_FALSE(vaultDescription("DELTA"));
}

TEST_F(SetupApplierTest, ASyncPullWarnsOncePerSecretOfEveryServer) {
  ASSERT_TRUE(vault_.addSecret("HELD", "v", ""));
  PortableSetup setup;
  setup.servers = {portableServer("a", {"HELD"}), portableServer("b", {"X", "Y"}),
                   portableServer("c")};
  const auto report = apply(setup, {{"a", "b", "c"}, true, true, {}});
  EXPECT_THAT(report.warnings, ElementsAre(needs("a", "HELD"), needs("b", "X"), needs("b", "Y")));
  EXPECT_THAT(report.installed, ElementsAre("a", "b", "c"));
}

TEST_F(SetupApplierTest, WarningsComeServerByServerThenVaultThenSkills) {
  writeFile(agent() / "skills/my-skill.md", "# Mine\n");
  skills_.loadSkills();
  apply(withServers({portableServer("dup")}), {{"dup"}, false, false, {}});
  PortableSetup setup;
  setup.servers = {portableServer("dup", {"K"}), portableServer("new", {"L"})};
  setup.skills = {{"My Skill.md", "# Copy\n", true, false, std::nullopt}};

  const auto report = apply(setup, {{"dup", "new"}, false, true, {{"   ", "value"}}});

  EXPECT_THAT(report.warnings,
              ElementsAre(existed("dup", "dup-restored"), needs("dup", "K"), needs("new", "L"),
                          "Couldn't store secret \u201C   \u201D in the Vault.",
                          existed("My Skill", "my-skill-2")));
  EXPECT_THAT(report.secretsStored, IsEmpty());
}

TEST_F(SetupApplierTest, SkillsAreStoredUnderTheirSlugAsFilesOrFolders) {
  PortableSetup setup;
  setup.skills = {
      {"My Skill.md", "# Mine\n", true, false, std::nullopt},
      {"bare-folder", "# Folder\n", false, true, std::nullopt},
      {"tools", "# Tools\n", true, true,
       std::vector<PortableSkillAsset>{{"scripts/run.sh", "echo"}}},
      {"!!!.md", "# Nameless\n", true, false, std::nullopt},
  };
  const auto report = apply(setup, {{}, false, true, {}});

  EXPECT_THAT(report.warnings, IsEmpty());
  EXPECT_TRUE(fs::is_regular_file(agent() / "skills/my-skill.md"));
  // A folder skill without assets comes back as a single file.
  EXPECT_TRUE(fs::is_regular_file(agent() / "skills/bare-folder.md"));
  EXPECT_EQ(readFile(agent() / "skills/tools/scripts/run.sh"), "echo");
  EXPECT_TRUE(fs::is_regular_file(agent() / "skills/skill.md"));
}

TEST_F(SetupApplierTest, ASkillTheLibraryCannotStoreIsWarnedAbout) {
  // A file where the skills folder should be.
  fs::remove_all(agent() / "skills");
  writeFile(agent() / "skills", "not a folder");
  PortableSetup setup;
  setup.skills = {{"notes.md", "# Notes\n", true, false, std::nullopt}};
  EXPECT_THAT(apply(setup, {{}, false, true, {}}).warnings,
              ElementsAre("Couldn't install skill \u201Cnotes\u201D."));
}

TEST_F(SetupApplierTest, ATakenRuleNameGetsARestoredCopyThatTheReportNames) {
  writeFile(agent() / "rules/style.md", "# Mine\n");
  rules_.loadRules();
  PortableSetup setup;
  setup.rules = {{"style.md", "# Theirs\n", false, true}};

  EXPECT_THAT(apply(setup, {{}, true, false, {}}).warnings,
              ElementsAre(existed("style.md", "style-restored.md")));
  EXPECT_EQ(readFile(agent() / "rules/style.md"), "# Mine\n");
  EXPECT_EQ(readFile(agent() / "rules/style-restored.md"), "# Theirs\n");
  const auto restored =
      std::find_if(rules_.rules().begin(), rules_.rules().end(),
                   [](const auto& rule) { return rule.filename == "style-restored.md"; });
  ASSERT_NE(restored, rules_.rules().end());
  EXPECT_FALSE(restored->isActive);
  EXPECT_TRUE(restored->isGlobal);
  EXPECT_THAT(apply(setup, {{}, false, false, {}}).warnings, IsEmpty());
  EXPECT_FALSE(fs::exists(agent() / "rules/style-restored-2.md"));
}

TEST_F(SetupApplierTest, WhatTheLibrariesHoldAlikeIsReportedPresentAndNotCopied) {
  writeFile(agent() / "rules/style.md", "# Style\n");
  writeFile(agent() / "skills/notes.md", "<!--\ntitle: notes\nactive: true\n-->\n# Notes\n");
  writeFile(agent() / "skills/tools/SKILL.md", "# Tools\n");
  writeFile(agent() / "skills/tools/run.sh", "echo");
  reloadAll();
  apply(withServers({portableServer("weather")}), {{"weather"}, false, false, {}});
  const auto before = servers_.servers().size();

  PortableSetup setup =
      withServers({portableServer("weather", {"KEY"}), portableServer("weather")});
  setup.rules = {{"style.md", "# Style\n", false, false}};
  setup.skills = {
      // The same skill switched off elsewhere, and a folder skill with its same asset.
      {"notes.md", "<!--\ntitle: notes\nactive: false\n-->\n# Notes\n", false, false, std::nullopt},
      {"tools", "# Tools\n", true, true, std::vector<PortableSkillAsset>{{"run.sh", "echo"}}},
      // Another asset makes another skill.
      {"tools", "# Tools\n", true, true, std::vector<PortableSkillAsset>{{"run.sh", "rm"}}},
  };
  const auto report = apply(setup, {{"weather"}, true, true, {}});

  EXPECT_THAT(report.alreadyPresent, ElementsAre("weather", "style.md", "notes", "tools"));
  EXPECT_THAT(report.installed, ElementsAre("weather"));
  EXPECT_THAT(report.warnings, ElementsAre(existed("weather", "weather-restored"),
                                           needs("weather", "KEY"), existed("tools", "tools-2")));
  EXPECT_EQ(servers_.servers().size(), before + 1);
  EXPECT_FALSE(fs::exists(agent() / "rules/style-restored.md"));
  EXPECT_FALSE(fs::exists(agent() / "skills/notes-2.md"));
  EXPECT_EQ(readFile(agent() / "skills/tools-2/run.sh"), "rm");
  EXPECT_EQ(rulesStateText().find("style.md"), std::string::npos)
      << "a rule left out keeps its own activation";
}

// Counts the opens and the replacements (atomic writes end in a rename) of rules_state.json
// from the kernel's file events, so the count does not depend on how long anything takes.
class StateFileEvents {
 public:
  explicit StateFileEvents(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~StateFileEvents() { close(fd_); }

  struct Counts {
    int opens = 0;
    int replaced = 0;
    bool overflowed = false;
  };
  Counts drain() const {
    Counts counts;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t size; (size = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->mask & IN_Q_OVERFLOW) counts.overflowed = true;
        if (event->len > 0 && std::string(event->name) == "rules_state.json") {
          if (event->mask & IN_OPEN) ++counts.opens;
          if (event->mask & IN_MOVED_TO) ++counts.replaced;
        }
        at += sizeof(inotify_event) + event->len;
      }
    }
    return counts;
  }

 private:
  int fd_;
};

TEST_F(SetupApplierTest, FourThousandRulesReadAndWriteTheStateFileOnce) {
  writeFile(agent() / "rules_state.json", R"({"held.md":{"isActive":false,"isGlobal":true}})");
  writeFile(agent() / "rules/held.md", "# Held\n");
  rules_.loadRules();
  PortableSetup setup;
  for (int index = 0; index < 4000; ++index) {
    const std::string name = "rule-" + std::to_string(index);
    setup.rules.push_back({name + ".md", "# " + name + "\n", index % 2 == 0, false});
  }

  const StateFileEvents events(agent());
  const auto report = apply(setup, {{}, true, false, {}});
  const auto counts = events.drain();

  EXPECT_FALSE(counts.overflowed);
  EXPECT_EQ(counts.replaced, 1);
  // One read inside the locked write, one by the reload that publishes the rules.
  EXPECT_LE(counts.opens, 3);
  EXPECT_THAT(report.warnings, IsEmpty());
  ASSERT_EQ(rules_.rules().size(), 4001u);
  const auto states = decodeRuleStates(rulesStateText());
  EXPECT_EQ(states.size(), 4001u);
  EXPECT_FALSE(states.at("held.md").isActive);
  EXPECT_TRUE(states.at("rule-0.md").isActive);
  EXPECT_FALSE(states.at("rule-1.md").isActive);
  EXPECT_FALSE(states.at("rule-3999.md").isGlobal);
}

// A server an agent wrote on the other computer is stored here switched off and marked, under
// the name it gets, and nothing starts it; the report names it. The user's own server is
// harvested as before, and a mark left under its name does not stick to it.
TEST_F(SetupApplierTest, AnAgentsServerIsStoredOffAndMarkedAndNeverStarted) {
  StoreManager(agent()).recordAgentAddedServer("alpha", std::nullopt);
  PortableServer local = portableServer("agent-tool");
  local.addedByAgent = true;
  PortableServer remote;
  remote.name = "agent-remote";
  remote.transport = Transport::remote("https://notes.example.com/mcp");
  remote.addedByAgent = true;

  const auto report = apply(withServers({portableServer("alpha"), local, remote}),
                            {{"alpha", "agent-tool", "agent-remote"}, false, false, {}});

  EXPECT_THAT(report.installed, ElementsAre("alpha", "agent-tool", "agent-remote"));
  EXPECT_THAT(report.keptOffForAgent, ElementsAre("agent-tool", "agent-remote"));
  EXPECT_THAT(report.warnings,
              ElementsAre("\u201Cagent-tool\u201D was added or changed by an agent and not yet "
                          "switched on in Varno \u2014 it stays off until you switch it on.",
                          "\u201Cagent-remote\u201D was added or changed by an agent and not yet "
                          "switched on in Varno \u2014 it stays off until you switch it on."));
  EXPECT_THAT(harvested(), ElementsAre("alpha"));
  EXPECT_EQ(StoreManager(agent()).readAgentAddedServers(),
            (std::map<std::string, std::string>{{"agent-remote", "notes.example.com"},
                                                {"agent-tool", ""}}));
  const RouterConfig config = StoreManager(agent()).readRouterConfig();
  EXPECT_EQ(config.mcpServers.at("agent-tool").disabled, true);
  EXPECT_EQ(config.mcpServers.at("agent-remote").disabled, true);
  EXPECT_EQ(config.mcpServers.at("alpha").disabled, std::nullopt);
}

// The same setup applied again adds nothing: an entry kept off because an agent wrote it is the
// same definition as the one arriving, whatever the mark says there, and so is a copy an earlier
// import made under a taken name. One the user switched off is another definition.
TEST_F(SetupApplierTest, TheSameSetupAgainAddsNoCopyOfAnAgentsServer) {
  // The user's own server under the name the agent's server then arrives by.
  apply(withServers({portableServer("taken")}), {{"taken"}, false, false, {}});
  PortableServer local = portableServer("agent-tool");
  local.addedByAgent = true;
  PortableServer remote;
  remote.name = "agent-remote";
  remote.transport = Transport::remote("https://notes.example.com/mcp?key=${vault:NOTES_KEY}");
  remote.addedByAgent = true;
  PortableServer elsewhere = portableServer("taken");
  elsewhere.transport = Transport::local("npx", {"-y", "@agent/taken-mcp"});
  elsewhere.addedByAgent = true;
  PortableServer unmarked = portableServer("agent-tool");
  const PortableSetup setup = withServers({local, remote, elsewhere, portableServer("alpha")});
  const ImportChoices all{{"agent-tool", "agent-remote", "taken", "alpha"}, false, false, {}};
  const auto first = apply(setup, all);
  ASSERT_THAT(first.keptOffForAgent, ElementsAre("agent-tool", "agent-remote", "taken-restored"));
  const auto stored = serverNames();

  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again);
    const auto report = apply(setup, all);
    EXPECT_THAT(report.alreadyPresent,
                ElementsAre("agent-tool", "agent-remote", "taken-restored", "alpha"));
    EXPECT_THAT(report.installed, IsEmpty());
    EXPECT_THAT(report.keptOffForAgent, IsEmpty());
    EXPECT_THAT(report.warnings, IsEmpty());
    EXPECT_EQ(serverNames(), stored);
  }
  // The same definition unmarked is the same server too; it stays off and marked here.
  EXPECT_THAT(apply(withServers({unmarked}), {{"agent-tool"}, false, false, {}}).alreadyPresent,
              ElementsAre("agent-tool"));
  EXPECT_TRUE(StoreManager(agent()).readAgentAddedServers().contains("agent-tool"));

  // Off with no mark, it is the user's switch: no longer what the setup holds switched on.
  StoreManager(agent()).forgetAgentAddedServer("agent-tool");
  const auto report = apply(withServers({local}), {{"agent-tool"}, false, false, {}});
  EXPECT_THAT(report.warnings, Contains(existed("agent-tool", "agent-tool-restored")));
  EXPECT_THAT(harvested(), ElementsAre("taken", "alpha"));
}

}  // namespace
}  // namespace varno::testing
