/*
 * Runs the start-up steps that fill the .agent folder against a temporary home and a fake
 * installation, then compares the log lines, files, router config and Trash with what is expected.
 * The fixture ships three programs and a help folder, and each simulated start uses a new manager,
 * so what one start passes to the next is what lies on disk. Tests typically start once, change
 * something, and start again to see what is replaced and what is kept. A second fixture builds on
 * the first to check the record of router hashes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <map>

#include "Managers/Home/AgentDirectoryManager.hpp"
#include "Managers/Support/AppLog.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "VarnoControlPlane/Sha256.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "VaultBroker/RouterHashRecord.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace varno {
namespace {

constexpr std::int64_t kFixedSeconds = 1767225600;  // 2026-01-01T00:00:00Z

using testing::writeText;

std::string readText(const fs::path& file) { return readFile(file); }

// Every file below a folder with its content, for before/after comparisons.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto relative = fs::relative(entry.path(), folder).string();
    // Folders get a marker, so an empty folder that appears or vanishes still shows up as a
    // difference.
    files[relative] = entry.is_regular_file() ? readText(entry.path()) : "<folder>";
  }
  return files;
}

class AgentDirectoryManagerTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    programs_ = root_ / "install" / "bin";
    resources_ = root_ / "install" / "share" / "varno";
    agent_ = home_ / ".agent";
    for (const auto* name : {"quorl-mcp-router", "varno", "varno-management-mcp"}) {
      writeText(programs_ / name, std::string("#!/bin/sh\necho ") + name + "\n");
      // The shipped files have no execute bit, so the 0755 found on the installed copies must come
      // from the install.
      fs::permissions(programs_ / name, static_cast<fs::perms>(0644));
      // The date lies an hour in the past, which tells a copy that keeps the shipped date from one
      // stamped at install time.
      fs::last_write_time(programs_ / name, shippedDate_);
    }
    writeText(resources_ / "AppHelp" / "manifest.json", R"({"docsVersion": "2.0"})");
    writeText(resources_ / "AppHelp" / "topics" / "vault.md", "# Vault\n");
  }

  std::unique_ptr<AgentDirectoryManager> makeManager() {
    AgentDirectoryManager::Options options;
    options.programsDir = programs_;
    options.resourcesDir = resources_;
    // A fixed clock makes the deletion time of trashed items predictable.
    options.now = [] {
      return std::chrono::system_clock::time_point(std::chrono::seconds(kFixedSeconds));
    };
    // This callback runs on background work and harvested_ has no lock, so read harvested_ only
    // after waitForBackgroundWork has returned.
    options.reharvest = [this](const std::string& server) {
      harvested_.push_back(server);
      return outcomes_;
    };
    return std::make_unique<AgentDirectoryManager>(home_, options);
  }

  // The application's start-up order, up to the built-in documents.
  void startUp(AgentDirectoryManager& manager) {
    // A scaffold failure is logged and the later steps still run, so one folder that cannot be
    // created does not hold back the installs.
    try {
      manager.scaffoldDirectoriesIfNeeded();
    } catch (const std::exception& error) {
      appLog(std::string("Failed to scaffold .agent directory: ") + error.what());
    }
    manager.ensureNativeRouterInstalled();
    manager.ensureVarnoCLIInstalled();
    manager.ensureVarnoManagementMCPRegistered();
    manager.ensureBuiltInRules();
    manager.ensureBuiltInHelpDocsInstalled();
    manager.ensureBuiltInSkills();
    // Without this wait the re-harvest line could miss the captured log and harvested_ could still
    // be empty when a test reads it.
    manager.waitForBackgroundWork();
  }

  std::vector<std::string> startUpLog() {
    ScopedAppLogCapture capture;
    auto manager = makeManager();
    startUp(*manager);
    return capture.lines();
  }

  fs::path programs_;
  fs::path resources_;
  fs::path agent_;
  fs::file_time_type shippedDate_ = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::vector<HarvestResult> outcomes_{{"varno-management", 17, true, std::nullopt}};
  std::vector<std::string> harvested_;
};

TEST_F(AgentDirectoryManagerTest, FreshStartBuildsTheWholeHome) {
  auto log = startUpLog();
  // The re-harvest runs in the background, so its line may come at any point after the
  // registration.
  const std::string reharvested = "Re-harvested varno-management after update — 17 tool(s)";
  EXPECT_EQ(std::count(log.begin(), log.end(), reharvested), 1);
  // With this line taken out, the order of all the others can be checked exactly.
  std::erase(log, reharvested);
  const auto bin = (agent_ / "bin").string();
  EXPECT_THAT(
      log,
      ElementsAre("Created directory: " + agent_.string(),
                  "Created directory: " + (agent_ / "skills").string(),
                  "Created directory: " + (agent_ / "rules").string(),
                  "Created directory: " + (agent_ / "mcp/schemas").string(),
                  "Created directory: " + (agent_ / "help").string(),
                  "Installed native router to " + bin + "/quorl-mcp-router",
                  "Installed varno to " + bin + "/varno",
                  "Installed varno-management-mcp to " + bin + "/varno-management-mcp",
                  "Registered varno-management MCP -> " + bin + "/varno-management-mcp",
                  "Installed Varno help docs 2.0 to " + (agent_ / "help/varno/app-help").string()));

  for (const auto* name : {"quorl-mcp-router", "varno", "varno-management-mcp"}) {
    const fs::path installed = agent_ / "bin" / name;
    struct stat info {};
    ASSERT_EQ(::stat(installed.c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 07777, 0755u) << name;
    EXPECT_EQ(readText(installed), readText(programs_ / name));
    // The copy keeps the shipped date, so the next start sees it as current.
    EXPECT_EQ(fs::last_write_time(installed), shippedDate_) << name;
    // The copy is first written under this suffix and then renamed, so none may remain after a
    // successful install.
    EXPECT_FALSE(fs::exists(agent_ / "bin" / (std::string(name) + ".installing")));
  }

  const auto servers = StoreManager(agent_).readRouterConfig().mcpServers;
  ASSERT_TRUE(servers.contains("varno-management"));
  // The whole entry is compared, so a field set beyond the command and the exposure would fail the
  // test.
  ServerEntry expected;
  expected.command = (agent_ / "bin/varno-management-mcp").string();
  expected.exposure = ExposureMode::routed;
  EXPECT_EQ(servers.at("varno-management"), expected);
  EXPECT_THAT(harvested_, ElementsAre("varno-management"));

  std::vector<std::string> rules;
  for (const auto& entry : fs::directory_iterator(agent_ / "rules")) {
    rules.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, hence the sort. The dot puts .clinerules first.
  std::sort(rules.begin(), rules.end());
  EXPECT_THAT(rules, ElementsAre(".clinerules", "agent-vault-access.md", "deveduve.mdc",
                                 "semantic-router-first.md"));
  EXPECT_EQ(readText(agent_ / "rules/semantic-router-first.md"),
            AgentDirectoryManager::semanticRouterRuleContent());
  for (const auto* skill : {"using-varno.md", "managing-varno.md", "varno-help.md"}) {
    EXPECT_THAT(readText(agent_ / "skills" / skill), HasSubstr("~/.agent/bin/varno")) << skill;
  }
  EXPECT_EQ(readText(agent_ / "help/varno/app-help/topics/vault.md"), "# Vault\n");
  // The skills mirror makes its own folder.
  EXPECT_FALSE(fs::exists(agent_ / "skills-rendered"));
}

TEST_F(AgentDirectoryManagerTest, SecondStartChangesNothing) {
  startUpLog();
  const auto before = snapshot(agent_);
  // The snapshot holds names and contents but no modes, so the router's mode is compared
  // separately.
  const auto routerMode = fs::status(agent_ / "bin/quorl-mcp-router").permissions();
  harvested_.clear();

  const auto log = startUpLog();
  // The registration is rewritten at every start, with the same content.
  EXPECT_THAT(log, ElementsAre("Registered varno-management MCP -> " +
                               (agent_ / "bin/varno-management-mcp").string()));
  EXPECT_EQ(snapshot(agent_), before);
  EXPECT_EQ(fs::status(agent_ / "bin/quorl-mcp-router").permissions(), routerMode);
  // The re-harvest follows an actual install of the management program, not the mere rewriting of
  // its registration.
  EXPECT_THAT(harvested_, IsEmpty());
}

TEST_F(AgentDirectoryManagerTest, NewerShippedProgramReplacesTheInstalledOneThroughARename) {
  startUpLog();
  const fs::path installed = agent_ / "bin/quorl-mcp-router";
  struct stat oldInfo {};
  ASSERT_EQ(::stat(installed.c_str(), &oldInfo), 0);

  // A client holding the old program open keeps reading the old program.
  std::ifstream running(installed, std::ios::binary);
  // A stale temporary copy must not block the next install, nor end up as the installed program.
  writeText(agent_ / "bin/quorl-mcp-router.installing", "left over from a failed install");
  writeText(programs_ / "quorl-mcp-router", "#!/bin/sh\necho newer router\n");
  // The installed copy carries shippedDate_, so one second more is enough to count as newer.
  fs::last_write_time(programs_ / "quorl-mcp-router", shippedDate_ + std::chrono::seconds(1));

  ScopedAppLogCapture capture;
  makeManager()->ensureNativeRouterInstalled();
  EXPECT_THAT(capture.lines(), ElementsAre("Installed native router to " + installed.string()));
  EXPECT_EQ(readText(installed), "#!/bin/sh\necho newer router\n");
  EXPECT_FALSE(fs::exists(agent_ / "bin/quorl-mcp-router.installing"));
  struct stat newInfo {};
  ASSERT_EQ(::stat(installed.c_str(), &newInfo), 0);
  EXPECT_EQ(newInfo.st_mode & 07777, 0755u);
  // The open stream keeps the old inode in use, so it cannot be handed out again, and a different
  // number proves that the file was replaced rather than overwritten in place.
  EXPECT_NE(newInfo.st_ino, oldInfo.st_ino);
  // Nothing has been read from the stream until here, so this text comes from the old file itself.
  std::string oldContent((std::istreambuf_iterator<char>(running)), {});
  EXPECT_EQ(oldContent, "#!/bin/sh\necho quorl-mcp-router\n");
}

TEST_F(AgentDirectoryManagerTest, OlderShippedProgramIsLeftAlone) {
  startUpLog();
  fs::last_write_time(programs_ / "varno", shippedDate_ - std::chrono::seconds(1));
  writeText(programs_ / "varno-management-mcp", "older");
  // Here the text differs too, which shows that the date decides: other content with an older date
  // does not replace the installed program.
  fs::last_write_time(programs_ / "varno-management-mcp", shippedDate_ - std::chrono::hours(1));
  harvested_.clear();

  const auto log = startUpLog();
  EXPECT_THAT(log, ElementsAre(HasSubstr("Registered varno-management MCP")));
  EXPECT_NE(readText(agent_ / "bin/varno-management-mcp"), "older");
  EXPECT_THAT(harvested_, IsEmpty());
}

TEST_F(AgentDirectoryManagerTest, FailedInstallIsLoggedAndLeavesNoTemporaryCopy) {
  fs::create_directories(agent_);
  // A plain file in place of the folder makes each install fail whatever rights the test runs
  // with, which a permission change would not do for root.
  writeText(agent_ / "bin", "a file where the bin folder belongs");
  ScopedAppLogCapture capture;
  auto manager = makeManager();
  manager->ensureNativeRouterInstalled();
  manager->ensureVarnoCLIInstalled();
  manager->ensureVarnoManagementMCPRegistered();
  const auto lines = capture.lines();
  // Each step catches and logs its own failure, so the three calls give three lines.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("Failed to install native router: "));
  EXPECT_THAT(lines[1], ::testing::StartsWith("Failed to install varno: "));
  EXPECT_THAT(lines[2], ::testing::StartsWith("Failed to install varno-management-mcp: "));
  // Registration depends on the install. Otherwise the router config would name a command that
  // does not exist.
  EXPECT_FALSE(fs::exists(agent_ / "router_config.json"));
}

TEST_F(AgentDirectoryManagerTest, MissingShippedProgramsInstallNothingAndStaySilent) {
  fs::remove_all(programs_);
  const auto log = startUpLog();
  // Only these two kinds of line may appear, so a "Failed" or "Registered" line breaks the test.
  for (const auto& line : log) {
    EXPECT_THAT(line, ::testing::AnyOf(::testing::StartsWith("Created directory: "),
                                       ::testing::StartsWith("Installed Varno help docs ")));
  }
  EXPECT_FALSE(fs::exists(agent_ / "bin"));
  EXPECT_FALSE(fs::exists(agent_ / "router_config.json"));
}

TEST_F(AgentDirectoryManagerTest, ExistingRulesFolderGetsNoTemplates) {
  // The two templates, .clinerules and deveduve.mdc, are written when scaffolding creates the
  // rules folder. The built-in rules come from a later step and so appear here as well.
  fs::create_directories(agent_ / "rules");
  startUpLog();
  std::vector<std::string> rules;
  for (const auto& entry : fs::directory_iterator(agent_ / "rules")) {
    rules.push_back(entry.path().filename().string());
  }
  std::sort(rules.begin(), rules.end());
  EXPECT_THAT(rules, ElementsAre("agent-vault-access.md", "semantic-router-first.md"));
}

TEST_F(AgentDirectoryManagerTest, ScaffoldStopsAtTheFirstFolderItCannotCreate) {
  fs::create_directories(agent_);
  writeText(agent_ / "skills", "a file: something exists, so it is left alone");
  // Folders are made in the order .agent, skills, rules, mcp/schemas, help. This file makes the
  // fourth fail, so rules is created and help is never reached.
  writeText(agent_ / "mcp", "a file where a folder belongs");
  ScopedAppLogCapture capture;
  EXPECT_THROW(makeManager()->scaffoldDirectoriesIfNeeded(), fs::filesystem_error);
  EXPECT_THAT(capture.lines(), ElementsAre("Created directory: " + (agent_ / "rules").string()));
  // The templates are written together with their folder, before the failure at mcp/schemas.
  EXPECT_TRUE(fs::exists(agent_ / "rules/deveduve.mdc"));
  EXPECT_FALSE(fs::exists(agent_ / "help"));
}

// An outdated built-in is refreshed, and the text found there (an agent's or the user's rewrite)
// is kept in the Trash as a replaced item, where it is listed and can be put back; no hidden copy
// is left beside it.
TEST_F(AgentDirectoryManagerTest,
       OutdatedBuiltInsAreReplacedAfterTheTrashKeptThemAndCurrentOnesKept) {
  startUpLog();
  // Mentioning ~/.agent/bin/varno is what sets this skill apart from the outdated one below, so
  // the user's wording around it is kept.
  const std::string editedButCurrent = "my own words\nuse ~/.agent/bin/varno search\n";
  const std::string outdated = "---\ndescription: old\n---\nUse search_tools.\n";
  // The title in the leading comment becomes the name of the trashed skill, while the rule, which
  // has no title, is listed under its filename.
  const std::string agents = "<!--\ntitle: Agent's Varno\n-->\nUse search_tools.\n";
  const std::string vault = "my own vault rule\n";
  writeText(agent_ / "rules/semantic-router-first.md", outdated);
  // These flags differ from each other so that the trashed rule can be seen to carry both:
  // inactive and global.
  writeText(agent_ / "rules_state.json",
            R"({"semantic-router-first.md": {"isActive": false, "isGlobal": true}})");
  writeText(agent_ / "rules/agent-vault-access.md", vault);
  writeText(agent_ / "skills/using-varno.md", editedButCurrent);
  writeText(agent_ / "skills/managing-varno.md", agents);
  // A missing skill is written again, and as there is no old text to keep, it adds nothing to the
  // Trash.
  fs::remove(agent_ / "skills/varno-help.md");

  const auto log = startUpLog();
  // Replacing outdated built-ins writes no log line when it succeeds.
  EXPECT_THAT(log, ElementsAre(HasSubstr("Registered varno-management MCP")));

  EXPECT_EQ(readText(agent_ / "rules/semantic-router-first.md"),
            AgentDirectoryManager::semanticRouterRuleContent());
  // Unlike the semantic router rule, this one stays as found, although none of the built-in text
  // is left in it.
  EXPECT_EQ(readText(agent_ / "rules/agent-vault-access.md"), vault);
  EXPECT_EQ(readText(agent_ / "skills/using-varno.md"), editedButCurrent);
  EXPECT_THAT(readText(agent_ / "skills/managing-varno.md"), HasSubstr("# Managing Varno"));
  EXPECT_THAT(readText(agent_ / "skills/varno-help.md"), HasSubstr("help-read vault"));
  for (const auto* folder : {"rules", "skills"}) {
    for (const auto& entry : fs::directory_iterator(agent_ / folder)) {
      EXPECT_EQ(entry.path().filename().string().find(".bak-"), std::string::npos) << entry.path();
    }
  }

  // Items are looked up by their decoded name, so the test depends neither on the names of the
  // Trash files nor on their order.
  std::map<std::string, TrashedItem> trashed;
  for (const auto& file : fs::directory_iterator(agent_ / ".trash")) {
    const auto item = TrashedItem::decode(readText(file.path()));
    trashed.emplace(item.name, item);
  }
  ASSERT_EQ(trashed.size(), 2u);
  const auto& skill = trashed.at("Agent's Varno");
  EXPECT_EQ(skill.kind, TrashKind::skill);
  EXPECT_TRUE(skill.replaced);
  // The deletion time counts whole seconds and comes from the clock passed in the options.
  EXPECT_EQ(skill.deletedAt.time_since_epoch().count(), kFixedSeconds);
  EXPECT_EQ(SkillPayload::decode(skill.payload), (SkillPayload{"managing-varno.md", agents}));
  const auto& rule = trashed.at("semantic-router-first.md");
  EXPECT_EQ(rule.kind, TrashKind::rule);
  EXPECT_TRUE(rule.replaced);
  // The last two values are the active and global flags from rules_state.json, needed to put the
  // rule back as it was.
  EXPECT_EQ(RulePayload::decode(rule.payload),
            (RulePayload{"semantic-router-first.md", outdated, false, true}));
}

TEST_F(AgentDirectoryManagerTest, ARefreshTheTrashCannotKeepLeavesTheFileAlone) {
  startUpLog();
  const std::string outdated = "old text\n";
  writeText(agent_ / "skills/using-varno.md", outdated);
  // A file where the Trash folder should be makes keeping the old text fail.
  fs::remove_all(agent_ / ".trash");
  writeText(agent_ / ".trash", "a file where the folder should be");
  ScopedAppLogCapture capture;
  makeManager()->ensureBuiltInSkills();
  EXPECT_THAT(capture.lines(),
              ElementsAre(::testing::StartsWith("Failed to refresh built-in Varno file "
                                                "using-varno.md: ")));
  // The old text has to be in the Trash before the file is overwritten. Were the order reversed,
  // this failure would lose it.
  EXPECT_EQ(readText(agent_ / "skills/using-varno.md"), outdated);
}

TEST_F(AgentDirectoryManagerTest, ManagementEntryIsReRegisteredKeepingToolOverrides) {
  startUpLog();
  StoreManager store(agent_);
  // The entry is changed in its disabled state, exposure, arguments and tool settings, to see
  // which of them survive the next start.
  store.toggleServer("varno-management", false);
  store.setExposure("varno-management", ExposureMode::direct);
  store.setToolOverride("varno-management", "varno_store_info", ToolOverride{false, {}, {}});
  auto config = store.readRouterConfig();
  config.mcpServers["varno-management"].args = std::vector<std::string>{"--extra"};
  store.writeRouterConfig(config);

  startUpLog();
  const auto entry = store.readRouterConfig().mcpServers.at("varno-management");
  // Registration resets the entry to enabled, routed and without arguments, and carries over only
  // the tool overrides.
  EXPECT_FALSE(entry.disabled.has_value());
  EXPECT_EQ(entry.exposure, ExposureMode::routed);
  EXPECT_FALSE(entry.args.has_value());
  ASSERT_TRUE(entry.tools.has_value());
  EXPECT_EQ(entry.tools->at("varno_store_info").enabled, false);
}

TEST_F(AgentDirectoryManagerTest, ReharvestLogsTheFirstOutcome) {
  struct Case {
    std::vector<HarvestResult> outcomes;
    bool throws;
    std::vector<std::string> expected;
  };
  const std::string prefix = "Re-harvested varno-management after update — ";
  // In the first row only the failed first result is logged, although the second succeeded. A
  // failure without a message prints "?", and both an empty result and an exception leave no line.
  const std::vector<Case> cases{
      {{{"varno-management", 0, false, std::string("child exited")},
        {"other", 3, true, std::nullopt}},
       false,
       {prefix + "failed: child exited"}},
      {{{"varno-management", 0, false, std::nullopt}}, false, {prefix + "failed: ?"}},
      {{}, false, {}},
      {{{"varno-management", 1, true, std::nullopt}}, true, {}},
  };
  int run = 0;
  for (const auto& testCase : cases) {
    // Removing the installed programs forces a new install in each round, since the re-harvest
    // only follows an update.
    fs::remove_all(agent_ / "bin");
    AgentDirectoryManager::Options options;
    options.programsDir = programs_;
    options.reharvest = [&](const std::string&) -> std::vector<HarvestResult> {
      if (testCase.throws) throw std::runtime_error("no store");
      return testCase.outcomes;
    };
    ScopedAppLogCapture capture;
    {
      // No explicit wait is made here. The test relies on the manager's destruction at the end of
      // this block to have the background re-harvest finished before the log is read.
      AgentDirectoryManager manager(home_, options);
      manager.ensureVarnoManagementMCPRegistered();
    }
    auto lines = capture.lines();
    // This guards the erase below, which would run past the end of a shorter log.
    ASSERT_GE(lines.size(), 2u) << run;
    lines.erase(lines.begin(), lines.begin() + 2);  // installed, registered
    EXPECT_EQ(lines, testCase.expected) << run;
    ++run;
  }
}

TEST_F(AgentDirectoryManagerTest, HelpDocsFollowTheShippedVersion) {
  const fs::path installed = agent_ / "help/varno/app-help";
  startUpLog();

  // Same version: nothing copied, even when the installed copy differs.
  writeText(installed / "topics/vault.md", "edited");
  // Only the version in the manifest is compared, so an edited topic neither triggers a copy nor
  // is overwritten.
  EXPECT_THAT(startUpLog(), ElementsAre(HasSubstr("Registered")));
  EXPECT_EQ(readText(installed / "topics/vault.md"), "edited");

  // Another version, lower or higher, or an unreadable manifest: replaced as a whole.
  for (const auto* installedManifest :
       {R"({"docsVersion": "3.0"})", R"({"docsVersion": "1.0"})", "not json"}) {
    // The shipped version is 2.0, so an installed 3.0 is taken back to 2.0 just as 1.0 is brought
    // up to it.
    writeText(installed / "manifest.json", installedManifest);
    // A file that the shipped folder lacks shows whether the old folder was removed or merely
    // copied over.
    writeText(installed / "stale.md", "from an older version");
    EXPECT_THAT(startUpLog(), ElementsAre(HasSubstr("Registered"),
                                          "Installed Varno help docs 2.0 to " + installed.string()))
        << installedManifest;
    EXPECT_FALSE(fs::exists(installed / "stale.md"));
    EXPECT_EQ(readText(installed / "topics/vault.md"), "# Vault\n");
  }

  // Nothing shipped: silent.
  fs::remove_all(resources_ / "AppHelp");
  // Version 0.1 would be replaced if there were anything to replace it with.
  writeText(installed / "manifest.json", R"({"docsVersion": "0.1"})");
  EXPECT_THAT(startUpLog(), ElementsAre(HasSubstr("Registered")));
}

}  // namespace
}  // namespace varno

namespace varno {
namespace {

// Reuses the home and shipped programs of the base fixture and looks only at the router step and
// the hash record it leaves in the default file.
class RouterHashRecordTest : public AgentDirectoryManagerTest {
 protected:
  std::vector<std::string> recorded() const {
    return RouterHashRecord(RouterHashRecord::defaultFile()).hashes();
  }
  // The offset has to grow from call to call, because a router that is no newer than the installed
  // one is not copied.
  void shipRouter(const std::string& text, int secondsLater) {
    writeText(programs_ / "quorl-mcp-router", text);
    fs::last_write_time(programs_ / "quorl-mcp-router",
                        shippedDate_ + std::chrono::seconds(secondsLater));
    makeManager()->ensureNativeRouterInstalled();
  }
};

TEST_F(RouterHashRecordTest, InstallsAndUpToDateStartsRecordTheRouterNewestFirst) {
  const fs::path record = home_ / ".local/share/Varno/router-hashes.json";
  const std::string first = "#!/bin/sh\necho quorl-mcp-router\n";
  makeManager()->ensureNativeRouterInstalled();
  EXPECT_THAT(recorded(), ElementsAre(sha256Hex(first)));
  EXPECT_EQ(fs::status(record).permissions(), static_cast<fs::perms>(0600));
  // The file is compared as exact text, so a change in spacing or key name fails here.
  EXPECT_EQ(readText(record), "{\"sha256\":[\"" + sha256Hex(first) + "\"]}");

  shipRouter("v2", 1);
  shipRouter("v3", 2);
  shipRouter("v4", 3);
  // Four routers have been installed but three hashes remain: v4 goes in front and the hash of the
  // first router drops off the end.
  EXPECT_THAT(recorded(), ElementsAre(sha256Hex("v4"), sha256Hex("v3"), sha256Hex("v2")));

  // An up-to-date router found at start is recorded again (here after the record was lost).
  fs::remove(record);
  // The dates are equal, so nothing is copied, yet the hash of the current router is written
  // again.
  makeManager()->ensureNativeRouterInstalled();
  EXPECT_THAT(recorded(), ElementsAre(sha256Hex("v4")));

  // A copy that is not the shipped program is never recorded.
  fs::remove(record);
  writeText(agent_ / "bin/quorl-mcp-router", "someone else's program");
  // Being two hours newer than the shipped router, this copy is not replaced. Its content still
  // differs from the shipped one, so its hash stays out of the record.
  fs::last_write_time(agent_ / "bin/quorl-mcp-router", shippedDate_ + std::chrono::hours(2));
  makeManager()->ensureNativeRouterInstalled();
  EXPECT_THAT(recorded(), IsEmpty());
}

}  // namespace
}  // namespace varno
