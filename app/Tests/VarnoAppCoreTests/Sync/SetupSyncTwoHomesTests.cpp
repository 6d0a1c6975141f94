#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Managers/Home/AgentDirectoryManager.hpp"
#include "Managers/Support/BackgroundWork.hpp"
#include "Sync/CloudFolder.hpp"
#include "Sync/IconPngSource.hpp"
#include "Sync/LiveSetupFixture.hpp"
#include "Sync/Setup/LiveSetupApplier.hpp"
#include "Sync/Setup/LiveSetupSnapshotter.hpp"
#include "Sync/VarnoPackExporter.hpp"
#include "Sync/VarnoPackReader.hpp"
#include "ViewModels/Sync/ImportSheetModel.hpp"
#include "ViewModels/Sync/SyncSettingsBuilder.hpp"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// One computer: its own home with the application's real managers, snapshotter, applier and
// the Sync sheet's builder, over the shared folder both computers use.
struct SyncHome {
  SyncHome(const fs::path& home, const fs::path& sharedFolder, ManualDispatcher& dispatcher)
      : home(home), dispatcher(dispatcher) {
    directories.scaffoldDirectoriesIfNeeded();
    directories.ensureBuiltInRules();
    directories.ensureBuiltInSkills();
    defaults.setString(CloudFolder::kFolderKey, sharedFolder.string());
    writeFile(home / ".agent/installed-meta.json", "{}");
  }

  static void writeFile(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  // Writes the store with these servers (name → command and arguments as JSON).
  void writeServers(const std::map<std::string, std::string>& servers) {
    std::string json = "{\"mcpServers\":{";
    bool first = true;
    for (const auto& [name, entry] : servers) {
      json += (first ? "\"" : ",\"") + name + "\":" + entry;
      first = false;
    }
    writeFile(home / ".agent/router_config.json", json + "}}");
  }

  // Presses "Sync now" on a newly opened sheet and waits for the sync to end.
  std::shared_ptr<SyncSettingsModel> sync() {
    servers.loadServers();
    rules.loadRules();
    skills.loadSkills();
    dispatcher.runPending();
    auto model = builder.makeModel();
    model->syncNow();
    builder.work().waitForWorkers();
    dispatcher.runPending();
    servers.waitForHarvestWorkers();
    dispatcher.runPending();
    return model;
  }

  std::set<std::string> serverNames() {
    servers.loadServers();
    std::set<std::string> names;
    for (const auto& server : servers.servers()) names.insert(server.name);
    return names;
  }

  std::string commandOf(const std::string& name) {
    servers.loadServers();
    for (const auto& server : servers.servers()) {
      if (server.name == name) return server.command;
    }
    return "";
  }

  // Every file of the store, the rules and the skills, with its text.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> result;
    for (const auto* folder : {"rules", "skills"}) {
      for (const auto& entry : fs::recursive_directory_iterator(home / ".agent" / folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        result[fs::relative(entry.path(), home).string()] = text.str();
      }
    }
    std::ifstream in(home / ".agent/router_config.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    result["router_config.json"] = text.str();
    return result;
  }

  std::set<std::string> entriesOf(const char* folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(home / ".agent" / folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path home;
  ManualDispatcher& dispatcher;
  SelfWriteGuard guard;
  InMemoryUserDefaults defaults;
  UnreachableHttp http;
  RegistryClient registry{"http://127.0.0.1:9/v0/servers", http, Endpoints{}};
  ServerCatalog catalog{home / ".agent/installed-meta.json", registry, dispatcher};
  InMemorySecretStore secretStore;
  VaultFeature feature{defaults};
  VaultKeychain keychain{secretStore, feature};
  VaultManager vault{keychain};
  AgentDirectoryManager directories{home};
  SystemRuleManager rules{home, guard};
  AgentSkillManager skills{home, guard};
  MCPServerManager servers{home, guard, defaults, dispatcher,
                           MCPServerManager::Options{nullptr, [](const std::string&) {
                                                       return std::vector<HarvestResult>{};
                                                     }}};
  LiveSetupSnapshotter snapshotter{servers, catalog, vault, rules, directories};
  LiveSetupApplier applier{servers, vault, rules, skills};
  SyncSettingsBuilder builder{
      {defaults, snapshotter, applier, SyncSettingsBuilder::heldServersOf(servers),
       directories.rulesURL(), directories.skillsURL()},
      dispatcher};
};

std::string twoHomesLocalServer(const std::string& package) {
  return "{\"command\":\"npx\",\"args\":[\"-y\",\"" + package + "\"]}";
}

class SetupSyncTwoHomesTest : public TemporaryHomeTest {
 protected:
  SetupSyncTwoHomesTest() {
    fs::create_directories(shared_);
    a_.writeServers({{"alpha", twoHomesLocalServer("@acme/alpha-mcp")},
                     {"both", twoHomesLocalServer("@acme/both-a-mcp")},
                     {"local-tool", "{\"command\":\"/opt/tool/bin/tool\",\"args\":[]}"}});
    b_.writeServers({{"beta", twoHomesLocalServer("@acme/beta-mcp")},
                     {"both", twoHomesLocalServer("@acme/both-b-mcp")}});
    SyncHome::writeFile(a_.home / ".agent/rules/a-style.md", "# A style\n");
    SyncHome::writeFile(b_.home / ".agent/rules/b-style.md", "# B style\n");
    SyncHome::writeFile(a_.home / ".agent/skills/a-notes.md", "# A notes\n\nTake notes.\n");
    SyncHome::writeFile(b_.home / ".agent/skills/b-notes.md", "# B notes\n\nTake notes.\n");
  }

  void syncBoth() {
    for (SyncHome* home : {&a_, &b_}) {
      const auto model = home->sync();
      ASSERT_FALSE(model->errorMessage()) << *model->errorMessage();
      ASSERT_TRUE(model->lastSynced());
    }
  }

  fs::path shared_ = root_ / "shared";
  ManualDispatcher dispatcher_;
  SyncHome a_{root_ / "a", shared_, dispatcher_};
  SyncHome b_{root_ / "b", shared_, dispatcher_};
};

TEST_F(SetupSyncTwoHomesTest, EachComputerGetsOnlyWhatItLackedAndRoundsAfterwardsChangeNothing) {
  const auto rulesBefore = b_.entriesOf("rules");
  syncBoth();

  EXPECT_EQ(b_.serverNames(), (std::set<std::string>{"alpha", "beta", "both"}));
  EXPECT_EQ(b_.commandOf("both"), "npx");
  EXPECT_THAT(b_.files()["router_config.json"], ::testing::HasSubstr("both-b-mcp"));
  EXPECT_THAT(b_.files()["router_config.json"], Not(::testing::HasSubstr("both-a-mcp")));
  EXPECT_THAT(b_.entriesOf("rules"), Contains("a-style.md"));
  EXPECT_THAT(b_.entriesOf("skills"), Contains("a-notes.md"));

  // A's next sync brings B's items; then both hold the same names and nothing moves any more.
  ASSERT_EQ(a_.sync()->errorMessage(), std::nullopt);
  EXPECT_EQ(a_.serverNames(), (std::set<std::string>{"alpha", "beta", "both", "local-tool"}));
  EXPECT_THAT(a_.files()["router_config.json"], ::testing::HasSubstr("both-a-mcp"));
  EXPECT_THAT(a_.entriesOf("rules"), Contains("b-style.md"));
  EXPECT_THAT(a_.entriesOf("skills"), Contains("b-notes.md"));

  const auto filesA = a_.files();
  const auto filesB = b_.files();
  for (int round = 0; round < 3; ++round) syncBoth();
  EXPECT_EQ(a_.files(), filesA);
  EXPECT_EQ(b_.files(), filesB);

  // The built-in rules and the templates both computers were given stay single.
  std::set<std::string> expectedRules = rulesBefore;
  expectedRules.insert({"a-style.md"});
  EXPECT_EQ(b_.entriesOf("rules"), expectedRules);
  for (const auto& name : b_.entriesOf("rules"))
    EXPECT_THAT(name, Not(::testing::HasSubstr("restored")));
  EXPECT_THAT(b_.serverNames(), Not(Contains("local-tool")));
}

TEST_F(SetupSyncTwoHomesTest, AServerAddedLaterReachesTheOtherComputerOnce) {
  syncBoth();
  a_.writeServers({{"alpha", twoHomesLocalServer("@acme/alpha-mcp")},
                   {"both", twoHomesLocalServer("@acme/both-a-mcp")},
                   {"gamma", twoHomesLocalServer("@acme/gamma-mcp")}});
  for (int round = 0; round < 3; ++round) syncBoth();
  EXPECT_EQ(b_.serverNames(), (std::set<std::string>{"alpha", "beta", "both", "gamma"}));
}

TEST_F(SetupSyncTwoHomesTest, AVanishedFolderFailsTheSyncWithoutMakingItAgain) {
  auto model = a_.builder.makeModel();
  fs::remove_all(shared_);
  model->syncNow();
  a_.builder.work().waitForWorkers();
  dispatcher_.runPending();
  EXPECT_EQ(model->errorMessage(),
            "Sync failed: The shared folder " + shared_.string() + " is no longer available.");
  EXPECT_FALSE(fs::exists(shared_));

  // The next opening finds no folder: nothing can sync.
  model = a_.builder.makeModel();
  EXPECT_FALSE(model->hasSharedFolder());
  EXPECT_FALSE(model->syncSwitchEnabled());
  EXPECT_FALSE(model->syncButtonEnabled());
  EXPECT_EQ(model->statusText(), "Choose a shared folder in Settings \u25B8 Sync to sync.");
}

// A pack of A's whole setup, imported into B through the Import sheet with the ticks it opens
// with.
class PackTwoHomesTest : public SetupSyncTwoHomesTest {
 protected:
  ApplyReport importAIntoB() {
    const fs::path pack = root_ / "a.varnopack";
    a_.servers.loadServers();
    a_.rules.loadRules();
    exporter_.write(a_.snapshotter.snapshot(SnapshotOptions{true, true, true}), false, pack);
    b_.servers.loadServers();
    ImportSheetModel sheet(pack, reader_, b_.applier, work_);
    sheet.load();
    settle();
    EXPECT_EQ(sheet.readPhase(), ImportSheetModel::ReadPhase::loaded);
    sheet.runImport();
    settle();
    EXPECT_TRUE(sheet.report());
    return sheet.report().value_or(ApplyReport{});
  }

  void settle() {
    work_.waitForWorkers();
    dispatcher_.runPending();
  }

  static std::vector<std::string> namesWith(const std::set<std::string>& names,
                                            const std::string& part) {
    std::vector<std::string> found;
    for (const auto& name : names) {
      if (name.find(part) != std::string::npos) found.push_back(name);
    }
    return found;
  }

  NoIconPngSource icons_;
  VarnoPackExporter exporter_{icons_};
  VarnoPackReader reader_;
  BackgroundWork work_{dispatcher_};
};

TEST_F(PackTwoHomesTest, AnImportAddsNoCopyOfWhatIsThereAndNamesEveryCopyItMakes) {
  // Both homes have the same built-ins and one server alike; A's own style rule differs from
  // B's under the same name, and A has a skill B holds with another text.
  a_.writeServers({{"alpha", twoHomesLocalServer("@acme/alpha-mcp")},
                   {"both", twoHomesLocalServer("@acme/both-b-mcp")}});
  SyncHome::writeFile(a_.home / ".agent/rules/style.md", "# Style\nA's way.\n");
  SyncHome::writeFile(b_.home / ".agent/rules/style.md", "# Style\nB's way.\n");
  SyncHome::writeFile(a_.home / ".agent/skills/b-notes.md", "# B notes\n\nOther notes.\n");
  const auto rulesBefore = b_.entriesOf("rules");
  const auto skillsBefore = b_.entriesOf("skills");

  const ApplyReport report = importAIntoB();

  const auto rules = b_.entriesOf("rules");
  const auto skills = b_.entriesOf("skills");
  EXPECT_THAT(namesWith(rules, "-restored"), ElementsAre("style-restored.md"));
  EXPECT_THAT(namesWith(skills, "-2"), ElementsAre("b-notes-2.md"));
  EXPECT_EQ(rules.size(), rulesBefore.size() + 2) << "a-style.md and the copy of style.md";
  EXPECT_EQ(skills.size(), skillsBefore.size() + 2) << "a-notes.md and the copy of b-notes.md";
  EXPECT_EQ(b_.files()[".agent/rules/style.md"], "# Style\nB's way.\n");

  // Every built-in is reported as present, and so is the server both hold alike.
  for (const auto& builtIn : rulesBefore) {
    if (builtIn != "style.md" && builtIn != "b-style.md") {
      EXPECT_THAT(report.alreadyPresent, Contains(builtIn));
    }
  }
  for (const auto& builtIn : skillsBefore) {
    if (builtIn != "b-notes.md") {
      EXPECT_THAT(report.alreadyPresent, Contains(fs::path(builtIn).stem().string()));
    }
  }
  EXPECT_THAT(report.alreadyPresent, Contains("both"));
  EXPECT_THAT(report.installed, ElementsAre("alpha"));
  EXPECT_EQ(b_.serverNames(), (std::set<std::string>{"alpha", "beta", "both"}));
  EXPECT_THAT(report.warnings,
              ElementsAre("\u201Cstyle.md\u201D already existed \u2014 added as a copy "
                          "(\u201Cstyle-restored.md\u201D).",
                          "\u201Cb-notes\u201D already existed \u2014 added as a copy "
                          "(\u201Cb-notes-2\u201D)."));

  // The same pack again adds nothing at all.
  const auto files = b_.files();
  const ApplyReport again = importAIntoB();
  EXPECT_EQ(b_.files(), files);
  EXPECT_THAT(again.installed, IsEmpty());
  EXPECT_THAT(again.warnings, IsEmpty());
  EXPECT_THAT(again.alreadyPresent, Contains("style-restored.md"));
}

}  // namespace
}  // namespace varno::testing
