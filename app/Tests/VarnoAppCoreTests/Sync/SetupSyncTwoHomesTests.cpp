/*
 * Runs two complete homes, a_ and b_, against one shared folder and checks what crosses between
 * them. One route is the Sync sheet: a home pushes its setup to the folder and pulls what it
 * lacks. The other is a pack file written from A's snapshot and imported into B. Both end in B's
 * applier, so the tests expect the same refusals and marks from either. Work runs on workers and
 * reports through a manual dispatcher, so a result can be checked only after waiting for the
 * workers and then running the pending calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "Managers/Home/AgentDirectoryManager.hpp"
#include "Managers/Support/BackgroundWork.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "Sync/CloudFolder.hpp"
#include "Sync/CloudSyncEngine.hpp"
#include "Sync/FolderRecordStore.hpp"
#include "Sync/IconPngSource.hpp"
#include "Sync/LiveSetupFixture.hpp"
#include "Sync/Setup/LiveSetupApplier.hpp"
#include "Sync/Setup/LiveSetupSnapshotter.hpp"
#include "Sync/TokenStore.hpp"
#include "Sync/VarnoPackExporter.hpp"
#include "Sync/VarnoPackReader.hpp"
#include "VarnoTestSupport/HeapPeakMeter.hpp"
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
  // The managers below are already built when this body runs; it then fills the home folder they
  // point at.
  SyncHome(const fs::path& home, const fs::path& sharedFolder, ManualDispatcher& dispatcher)
      : home(home), dispatcher(dispatcher) {
    directories.scaffoldDirectoriesIfNeeded();
    directories.ensureBuiltInRules();
    directories.ensureBuiltInSkills();
    // The model learns of the shared folder through this setting alone, so it must be in place
    // before makeModel is called.
    defaults.setString(CloudFolder::kFolderKey, sharedFolder.string());
    writeFile(home / ".agent/installed-meta.json", "{}");
  }

  // Creates the parent folders and replaces an existing file. Binary mode keeps the bytes as
  // given, since the tests compare whole files.
  static void writeFile(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  // Writes the store with these servers (name → command and arguments as JSON).
  void writeServers(const std::map<std::string, std::string>& servers) {
    // Replaces the whole store, so a server left out of the map is gone afterwards. Names and
    // entries are inserted without escaping and must already be valid JSON: {alpha: X, both: Y}
    // becomes {"mcpServers":{"alpha":X,"both":Y}}.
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
    // The tests write straight to disk, so the managers have to reload before the sheet is opened,
    // or the sync would work from old lists.
    servers.loadServers();
    rules.loadRules();
    skills.loadSkills();
    dispatcher.runPending();
    auto model = builder.makeModel();
    model->syncNow();
    // The order matters: the worker ends first, then its pending calls run, then the harvests that
    // an added server started are awaited, and last their own results are delivered. Stopping
    // earlier would let a test read the harvested names too soon.
    builder.work().waitForWorkers();
    dispatcher.runPending();
    servers.waitForHarvestWorkers();
    dispatcher.runPending();
    return model;
  }

  std::set<std::string> serverNames() {
    // Reloads first, so the answer reflects the store on disk and not what the manager held
    // before.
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
    // An empty string stands for "no such server".
    return "";
  }

  // Every file of the store, the rules and the skills, with its text.
  std::map<std::string, std::string> files() const {
    // Keys for rules and skills are relative to the home, such as ".agent/rules/style.md", while
    // the store is filed under plain "router_config.json". Paths without the home in them let two
    // results be compared directly.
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
    // If the store does not exist, nothing is read and its text is empty. A missing rules or
    // skills folder would throw in the loop above instead.
    std::ifstream in(home / ".agent/router_config.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    result["router_config.json"] = text.str();
    return result;
  }

  // Looks one level deep, so a folder skill counts as one entry under its folder name.
  std::set<std::string> entriesOf(const char* folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(home / ".agent" / folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // Members are built in the order they stand here and destroyed in reverse. The home comes first
  // because the catalog and the managers take paths from it; a manager must stay below whatever it
  // is given.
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
  // The servers whose tools were asked for: a harvest starts the server or calls its host.
  std::mutex harvestMutex;
  // Declared before the server manager, whose callback writes here, so that it outlives the
  // manager. The tests read it without the lock, which requires that the harvest workers have been
  // waited for.
  std::vector<std::string> harvested;
  MCPServerManager servers{home, guard, defaults, dispatcher,
                           MCPServerManager::Options{nullptr, [this](const std::string& name) {
                                                       // Stands in for a real harvest: it notes the name
                                                       // and returns no results, so no server is started.
                                                       // The lock is there because the calls come from
                                                       // harvest workers.
                                                       std::lock_guard lock(harvestMutex);
                                                       harvested.push_back(name);
                                                       return std::vector<HarvestResult>{};
                                                     }}};
  LiveSetupSnapshotter snapshotter{servers, catalog, vault, rules, directories};
  LiveSetupApplier applier{servers, vault, rules, skills};
  SyncSettingsBuilder builder{
      {defaults, snapshotter, applier, SyncSettingsBuilder::heldServersOf(servers),
       directories.rulesURL(), directories.skillsURL()},
      dispatcher};
};

// Gives an entry such as {"command":"npx","args":["-y","@acme/beta-mcp"]}. The command is a bare
// name, not an absolute path, so the server may travel to the other computer.
std::string twoHomesLocalServer(const std::string& package) {
  return "{\"command\":\"npx\",\"args\":[\"-y\",\"" + package + "\"]}";
}

class SetupSyncTwoHomesTest : public TemporaryHomeTest {
 protected:
  // Gives each home something the other lacks, plus a server "both" that has the same name but a
  // different package on each side, so a test can tell whose version a home holds. A's local-tool
  // has an absolute command path and should stay on A.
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

  // A goes before B, so after one call B has A's items while A still lacks B's. A failed ASSERT
  // leaves this function but not the calling test.
  void syncBoth() {
    for (SyncHome* home : {&a_, &b_}) {
      const auto model = home->sync();
      // The message after << is evaluated only when the check fails, so the optional is not read
      // while it is empty.
      ASSERT_FALSE(model->errorMessage()) << *model->errorMessage();
      ASSERT_TRUE(model->lastSynced());
    }
  }

  // The folder path and the dispatcher must be declared before the homes, which take them in their
  // constructors. Both homes share the dispatcher, so running its pending calls for one also runs
  // those of the other.
  fs::path shared_ = root_ / "shared";
  ManualDispatcher dispatcher_;
  SyncHome a_{root_ / "a", shared_, dispatcher_};
  SyncHome b_{root_ / "b", shared_, dispatcher_};
};

TEST_F(SetupSyncTwoHomesTest, EachComputerGetsOnlyWhatItLackedAndRoundsAfterwardsChangeNothing) {
  // Taken before the first sync, so it holds the built-in rules and b-style.md.
  const auto rulesBefore = b_.entriesOf("rules");
  syncBoth();

  EXPECT_EQ(b_.serverNames(), (std::set<std::string>{"alpha", "beta", "both"}));
  EXPECT_EQ(b_.commandOf("both"), "npx");
  // The command is npx on both sides and proves nothing about the winner; the package name in the
  // file does. B keeps its own "both" and A's does not replace it.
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

  // Whole file contents are compared, not just names, so a later round that merely rewrote a
  // header or reordered the store would fail.
  const auto filesA = a_.files();
  const auto filesB = b_.files();
  for (int round = 0; round < 3; ++round) syncBoth();
  EXPECT_EQ(a_.files(), filesA);
  EXPECT_EQ(b_.files(), filesB);

  // The built-in rules and the templates both computers were given stay single.
  std::set<std::string> expectedRules = rulesBefore;
  // One new name is all B may gain. A built-in rule that was pulled as a copy would add another
  // entry to the set.
  expectedRules.insert({"a-style.md"});
  EXPECT_EQ(b_.entriesOf("rules"), expectedRules);
  for (const auto& name : b_.entriesOf("rules"))
    EXPECT_THAT(name, Not(::testing::HasSubstr("restored")));
  EXPECT_THAT(b_.serverNames(), Not(Contains("local-tool")));
}

TEST_F(SetupSyncTwoHomesTest, AServerAddedLaterReachesTheOtherComputerOnce) {
  syncBoth();
  // Adds gamma and drops local-tool, which B did not have anyway.
  a_.writeServers({{"alpha", twoHomesLocalServer("@acme/alpha-mcp")},
                   {"both", twoHomesLocalServer("@acme/both-a-mcp")},
                   {"gamma", twoHomesLocalServer("@acme/gamma-mcp")}});
  for (int round = 0; round < 3; ++round) syncBoth();
  // The set holds names, so a second gamma would show here if it had been added as a copy under
  // another name.
  EXPECT_EQ(b_.serverNames(), (std::set<std::string>{"alpha", "beta", "both", "gamma"}));
}

TEST_F(SetupSyncTwoHomesTest, AVanishedFolderFailsTheSyncWithoutMakingItAgain) {
  // The model is made while the folder still exists, so the loss is met during the sync and not
  // when the sheet opens.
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

TEST_F(SetupSyncTwoHomesTest, AServerThatStaysHereIsNotWrittenToTheSharedFolder) {
  // Both servers hold a plain-text token, but local-tool is tied to this computer by its absolute
  // path. The values differ so that each can be searched for separately.
  a_.writeServers(
      {{"alpha",
        R"({"command":"npx","args":["-y","@acme/alpha-mcp"],"env":{"API_TOKEN":"alpha-plain"}})"},
       {"local-tool", R"({"command":"/opt/tool/bin/tool","env":{"API_TOKEN":"tool-plain"}})"}});
  a_.servers.loadServers();
  dispatcher_.runPending();
  // Only what a push carries is named as carried in plain text.
  EXPECT_EQ(a_.builder.makeModel()->plainSecretsText(),
            "These values are stored in plain text and will be included: alpha \u00b7 API_TOKEN");

  const auto model = a_.sync();
  ASSERT_EQ(model->errorMessage(), std::nullopt);
  EXPECT_EQ(model->notice(),
            "Not shared from this computer:\nlocal-tool: Absolute command path \u2014 differs per "
            "machine");
  // Joins the contents of all files in the shared folder, so the search does not depend on how
  // records are named or laid out.
  std::string folder;
  for (const auto& entry : fs::recursive_directory_iterator(shared_)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    folder += std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Shows that a plain value can be found by this search at all; without it, the two negative
  // checks below could pass on an empty or unreadable folder.
  EXPECT_THAT(folder, HasSubstr("alpha-plain"));
  EXPECT_THAT(folder, Not(HasSubstr("tool-plain")));
  EXPECT_THAT(folder, Not(HasSubstr("local-tool")));
}

TEST_F(SetupSyncTwoHomesTest, APullHoldsAboutOneRecordHoweverManyArrive) {
  if (!HeapPeakMeter::available()) GTEST_SKIP() << "counting the heap needs the sanitizer build";
  // Another computer pushed twenty skills of 2 MiB each, every one under the 8 MiB a record may
  // hold: 40 MiB in all.
  constexpr std::size_t kMiB = 1024 * 1024;
  constexpr int kSkills = 20;
  {
    // The block frees the engine and the 40 MiB setup before anything is measured. Its own
    // defaults and device name make the push look like that of a third computer.
    InMemoryUserDefaults defaults;
    FolderRecordStore store(shared_, "device-elsewhere");
    UserDefaultsTokenStore tokens(defaults, CloudSyncEngine::kChangeTokenKey);
    CloudSyncEngine engine(store, tokens, defaults, "device-elsewhere", {});
    PortableSetup setup;
    for (int index = 0; index < kSkills; ++index) {
      const std::string name = "big-" + std::to_string(index);
      setup.skills.push_back({name + ".md",
                              "# " + name + "\n\n" + std::string(2 * kMiB, 'x') + "\n", true, false,
                              std::nullopt});
    }
    engine.push(setup);
  }

  // Repeats the steps of sync() by hand, because the meter must start after the loading and the
  // making of the model, and be read as soon as the worker ends.
  b_.servers.loadServers();
  b_.rules.loadRules();
  b_.skills.loadSkills();
  dispatcher_.runPending();
  auto model = b_.builder.makeModel();
  // The push, the pull and the writes of what it brought: all on the sync's worker.
  HeapPeakMeter::start();
  model->syncNow();
  b_.builder.work().waitForWorkers();
  // Read before the pending calls run, so what they allocate is not counted.
  const long long peak = HeapPeakMeter::peak();
  dispatcher_.runPending();

  ASSERT_EQ(model->errorMessage(), std::nullopt);
  // All twenty must have arrived, or a low peak would prove nothing.
  for (int index = 0; index < kSkills; ++index) {
    EXPECT_THAT(b_.entriesOf("skills"), Contains("big-" + std::to_string(index) + ".md"));
  }
  // About one record at a time, not the twenty.
  EXPECT_LT(peak, static_cast<long long>(8 * kMiB)) << "peak " << peak;
}

// Entries that read a variable of this computer's environment, which only the user may add.
constexpr const char* kEnvRemote =
    R"({"url":"https://api.example.com/mcp","headers":{"Authorization":"Bearer ${env:API_TOKEN}"}})";
// Here the reference is just part of a value and sits in env, while the remote entry has it in a
// header.
constexpr const char* kEnvLocal =
    R"({"command":"npx","args":["-y","@acme/env-mcp"],"env":{"DATA":"${env:HOME}/data"}})";
// A pull and a pack import must refuse in the same words, so both kinds of test compare with these
// texts. They end without a full stop because the notice joins them with "; ".
const std::string kEnvRemoteRefused =
    "\u201Cenv-remote\u201D was not added \u2014 it reads the environment variable API_TOKEN; add "
    "it by hand with Add Server in Servers";
const std::string kEnvLocalRefused =
    "\u201Cenv-local\u201D was not added \u2014 it reads the environment variable HOME; add it "
    "by hand with Add Server in Servers";

TEST_F(SetupSyncTwoHomesTest, APulledEntryThatReadsTheEnvironmentIsNotAddedAndIsNamed) {
  a_.writeServers({{"alpha", twoHomesLocalServer("@acme/alpha-mcp")},
                   {"env-remote", kEnvRemote},
                   {"env-local", kEnvLocal}});
  ASSERT_EQ(a_.sync()->errorMessage(), std::nullopt);
  const auto model = b_.sync();

  ASSERT_EQ(model->errorMessage(), std::nullopt);
  EXPECT_EQ(b_.serverNames(), (std::set<std::string>{"alpha", "beta", "both"}));
  // Searches the whole store, so a refused entry may not slip in under another name either.
  EXPECT_THAT(b_.files()["router_config.json"], Not(HasSubstr("${env:")));
  EXPECT_THAT(b_.harvested, Not(Contains("env-remote")));
  EXPECT_THAT(b_.harvested, Not(Contains("env-local")));
  // Skills are named without their extension and rules with it. B's own "both" is left alone
  // without being counted, so the skipped items are exactly the two refusals, in name order.
  EXPECT_EQ(model->notice(),
            "Added: a-notes, a-style.md, alpha\nSync finished: 2 items skipped "
            "\u2014 " +
                kEnvLocalRefused + "; " + kEnvRemoteRefused);
}

// What an agent wrote on A and the user never switched on reaches B switched off and marked, and
// nothing on B starts it; B's sheet names what the pull added and what stays off. On B, as on A,
// only the user's own switch-on makes it theirs.
TEST_F(SetupSyncTwoHomesTest, AnAgentsServerArrivesOffAndMarkedAndIsNotStarted) {
  a_.writeServers({{"alpha", twoHomesLocalServer("@acme/alpha-mcp")},
                   {"notes-helper", twoHomesLocalServer("@acme/notes-helper-mcp")},
                   {"agent-remote", R"({"url":"https://notes.example.com/mcp"})"}});
  // The second argument is the host of a remote server. A server started by a command has none,
  // and its mark reads back on B as an empty string.
  StoreManager(a_.home / ".agent").recordAgentAddedServer("notes-helper", std::nullopt);
  StoreManager(a_.home / ".agent").recordAgentAddedServer("agent-remote", "notes.example.com");
  ASSERT_EQ(a_.sync()->errorMessage(), std::nullopt);
  const auto model = b_.sync();

  ASSERT_EQ(model->errorMessage(), std::nullopt);
  EXPECT_EQ(b_.serverNames(),
            (std::set<std::string>{"agent-remote", "alpha", "beta", "both", "notes-helper"}));
  // alpha shows that harvesting does run for a pulled server, which gives the two negative checks
  // below their meaning.
  EXPECT_THAT(b_.harvested, Contains("alpha"));
  EXPECT_THAT(b_.harvested, Not(Contains("notes-helper")));
  EXPECT_THAT(b_.harvested, Not(Contains("agent-remote")));
  const StoreManager store(b_.home / ".agent");
  EXPECT_EQ(store.readAgentAddedServers(),
            (std::map<std::string, std::string>{{"agent-remote", "notes.example.com"},
                                                {"notes-helper", ""}}));
  // The mark alone is not enough: the store entry itself must be switched off as well.
  for (const char* name : {"notes-helper", "agent-remote"}) {
    EXPECT_EQ(store.readRouterConfig().mcpServers.at(name).disabled, true) << name;
  }
  EXPECT_EQ(model->notice(),
            "Added: a-notes, a-style.md, alpha\nAdded off, until you switch it on \u2014 an agent "
            "wrote it: agent-remote, notes-helper");

  // B pushes it back marked, and another round adds nothing and starts nothing.
  const auto harvestedBefore = b_.harvested;
  syncBoth();
  EXPECT_EQ(b_.harvested, harvestedBefore);
  // The items coming back from B must neither clear A's two marks nor add to them.
  EXPECT_EQ(StoreManager(a_.home / ".agent").readAgentAddedServers().size(), 2u);

  // The user switching it on in B makes it B's user's own.
  b_.servers.loadServers();
  for (auto server : b_.servers.servers()) {
    if (server.name != "notes-helper") continue;
    // The loop variable is a copy, so the change counts only once it is passed to updateServer.
    server.isActive = true;
    b_.servers.updateServer(server);
  }
  // Switching on one server clears its mark alone; agent-remote stays marked.
  EXPECT_EQ(store.readAgentAddedServers(),
            (std::map<std::string, std::string>{{"agent-remote", "notes.example.com"}}));
}

// A pack of A's whole setup, imported into B through the Import sheet with the ticks it opens
// with.
class PackTwoHomesTest : public SetupSyncTwoHomesTest {
 protected:
  // Writes A's setup to a pack, imports it into B and returns the report. It can be called twice
  // in a test: the pack is written again to the same path and a new sheet reads it.
  ApplyReport importAIntoB() {
    const fs::path pack = root_ / "a.varnopack";
    // The snapshot takes servers and rules from A's managers, so these are loaded first. It is not
    // given the skill manager, so no skill load is needed.
    a_.servers.loadServers();
    a_.rules.loadRules();
    exporter_.write(a_.snapshotter.snapshot(SnapshotOptions{true, true, true}), false, pack);
    b_.servers.loadServers();
    ImportSheetModel sheet(pack, reader_, b_.applier, work_);
    sheet.load();
    // Loading finishes through the dispatcher, so the phase can be checked, and the import
    // started, only after this.
    settle();
    EXPECT_EQ(sheet.readPhase(), ImportSheetModel::ReadPhase::loaded);
    sheet.runImport();
    settle();
    // An ASSERT cannot be used in a function that returns a value. If the report is missing, the
    // test is marked failed and goes on with an empty one.
    EXPECT_TRUE(sheet.report());
    return sheet.report().value_or(ApplyReport{});
  }

  // The import's work, then the harvests it started on the server manager's own worker.
  void settle() {
    work_.waitForWorkers();
    dispatcher_.runPending();
    b_.servers.waitForHarvestWorkers();
    dispatcher_.runPending();
  }

  // The names come from a set, so the result is sorted and can be compared with ElementsAre.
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
  // The sheet runs on this object and not on the builder's own work, so settle() has to wait for
  // this one.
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
  // Taken after the files above are written, so B's style.md and b-notes.md are part of the
  // counts.
  const auto rulesBefore = b_.entriesOf("rules");
  const auto skillsBefore = b_.entriesOf("skills");

  const ApplyReport report = importAIntoB();

  const auto rules = b_.entriesOf("rules");
  const auto skills = b_.entriesOf("skills");
  // The two kinds name their copies differently: a rule gets "-restored" before the extension, a
  // skill gets "-2".
  EXPECT_THAT(namesWith(rules, "-restored"), ElementsAre("style-restored.md"));
  EXPECT_THAT(namesWith(skills, "-2"), ElementsAre("b-notes-2.md"));
  EXPECT_EQ(rules.size(), rulesBefore.size() + 2) << "a-style.md and the copy of style.md";
  EXPECT_EQ(skills.size(), skillsBefore.size() + 2) << "a-notes.md and the copy of b-notes.md";
  // The copy takes the new name; B's own text stays where it was.
  EXPECT_EQ(b_.files()[".agent/rules/style.md"], "# Style\nB's way.\n");

  // Every built-in is reported as present, and so is the server both hold alike.
  for (const auto& builtIn : rulesBefore) {
    // These two are not expected as present: style.md differs between the homes, and b-style.md
    // exists in B alone.
    if (builtIn != "style.md" && builtIn != "b-style.md") {
      EXPECT_THAT(report.alreadyPresent, Contains(builtIn));
    }
  }
  for (const auto& builtIn : skillsBefore) {
    if (builtIn != "b-notes.md") {
      // Skills are reported by name without extension, so an entry "b-notes.md" would be looked up
      // as "b-notes".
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
  // A's style.md still differs from B's style.md, but its text is now found in the copy made the
  // first time. The report names that copy, and no second one is made.
  EXPECT_THAT(again.alreadyPresent, Contains("style-restored.md"));
}

TEST_F(PackTwoHomesTest, APackEntryThatReadsTheEnvironmentIsNotAddedAndIsNamed) {
  a_.writeServers({{"alpha", twoHomesLocalServer("@acme/alpha-mcp")},
                   {"env-remote", kEnvRemote},
                   {"env-local", kEnvLocal}});
  const ApplyReport report = importAIntoB();

  EXPECT_EQ(b_.serverNames(), (std::set<std::string>{"alpha", "beta", "both"}));
  EXPECT_THAT(b_.files()["router_config.json"], Not(HasSubstr("${env:")));
  // An exact match: across the whole import, alpha is the one server B asked for tools.
  EXPECT_THAT(b_.harvested, ElementsAre("alpha"));
  EXPECT_THAT(report.installed, ElementsAre("alpha"));
  EXPECT_THAT(report.warnings, ElementsAre(kEnvLocalRefused, kEnvRemoteRefused));
}

// A client's own forms of a variable reference, anywhere in an entry, are refused like the
// store's: each would be filled from this computer's environment and sent to the server.
TEST_F(PackTwoHomesTest, EveryFormOfAReferenceIsRefusedWhetherPackedOrPulled) {
  // One row per form of reference; the variable is the name the refusal has to show.
  struct Case {
    const char* name;
    const char* entry;
    const char* variable;
  };
  // The name ends where a default begins: ${TEAM:-core} must be reported as TEAM, and
  // ${env:TENANT:-main} as TENANT. Having a default does not save an entry from refusal.
  const Case cases[] = {
      {"bare-env", R"({"command":"npx","args":["-y","@acme/a-mcp"],"env":{"T":"${TOKEN}"}})",
       "TOKEN"},
      {"default-header", R"({"url":"https://h.example/mcp","headers":{"X-Team":"${TEAM:-core}"}})",
       "TEAM"},
      {"in-args", R"({"command":"npx","args":["-y","@acme/b-mcp","--key","${API_KEY}"]})",
       "API_KEY"},
      {"in-url", R"({"url":"http://127.0.0.1:${PORT}/mcp"})", "PORT"},
      {"env-in-url", R"({"url":"https://h.example/${env:TENANT:-main}/mcp"})", "TENANT"},
  };
  std::map<std::string, std::string> servers{{"alpha", twoHomesLocalServer("@acme/alpha-mcp")}};
  std::vector<std::string> refusals;
  for (const auto& row : cases) {
    servers[row.name] = row.entry;
    refusals.push_back("\u201C" + std::string(row.name) +
                       "\u201D was not added \u2014 it reads the environment variable " +
                       row.variable + "; add it by hand with Add Server in Servers");
  }
  // Sorted here and below, so the comparison covers the exact set of messages but not their order.
  std::sort(refusals.begin(), refusals.end());
  a_.writeServers(servers);

  const ApplyReport report = importAIntoB();
  EXPECT_THAT(report.installed, ElementsAre("alpha"));
  auto warnings = report.warnings;
  std::sort(warnings.begin(), warnings.end());
  EXPECT_EQ(warnings, refusals);

  fs::remove(b_.home / ".agent/router_config.json");
  // Empties B's store so that the pull meets the same entries afresh. With alpha already imported,
  // its arrival through the folder could not be seen.
  b_.writeServers({});
  ASSERT_EQ(a_.sync()->errorMessage(), std::nullopt);
  const auto model = b_.sync();
  ASSERT_EQ(model->errorMessage(), std::nullopt);
  EXPECT_EQ(b_.serverNames(), (std::set<std::string>{"alpha"}));
  ASSERT_TRUE(model->notice());
  // The notice also lists what was added, so each refusal is searched for within it.
  for (const auto& refusal : refusals) EXPECT_THAT(*model->notice(), HasSubstr(refusal));
}

// The older HTTP+SSE exchange needs the router to speak it: the mark crosses a pack and the
// shared folder with the server, or the server answers 404 on the other computer.
TEST_F(PackTwoHomesTest, AnOlderSseServerKeepsItsMarkThroughAPackAndASync) {
  a_.writeServers({{"events", R"({"url":"https://s.example/sse","type":"sse"})"},
                   {"stream", R"({"url":"https://h.example/mcp"})"}});
  // Reads B's store from disk at each call, so the same helper serves after the import and after
  // the sync.
  const auto entryOf = [this](const std::string& name) {
    return parseJson(b_.files()["router_config.json"])["mcpServers"][name];
  };
  EXPECT_THAT(importAIntoB().installed, ElementsAre("events", "stream"));
  EXPECT_EQ(entryOf("events")["type"], "sse");
  // The entry had no type in A, so none may be made up for it on the way.
  EXPECT_FALSE(entryOf("stream").contains("type"));

  fs::remove(b_.home / ".agent/router_config.json");
  // Without this the servers would already be there from the pack, and the checks below would not
  // test the sync.
  b_.writeServers({});
  ASSERT_EQ(a_.sync()->errorMessage(), std::nullopt);
  ASSERT_EQ(b_.sync()->errorMessage(), std::nullopt);
  EXPECT_EQ(entryOf("events")["type"], "sse");
  EXPECT_FALSE(entryOf("stream").contains("type"));
}

TEST_F(PackTwoHomesTest, ImportingOnePackTwiceAddsNothingTheSecondTime) {
  // Skills as the library writes them after a switch was flipped, in the other header form,
  // and without a final line break.
  const std::map<std::string, std::string> skills = {
      {"flipped", "<!--\ntitle: flipped\nactive: false\ntags: \n-->\n# Flipped\n\nDo it.\n"},
      {"tagged",
       "<!--\ntitle: tagged\ndescription: Tagged one\nactive: true\ntags: a, b\n-->\n"
       "Tagged body.\n"},
      {"front", "---\nname: front\ndescription: In front matter\ntags: []\n---\n\nFront body.\n"},
      {"bare", "# Bare\n\nNo header and no final line break."},
  };
  for (const auto& [stem, text] : skills) {
    SyncHome::writeFile(a_.home / ".agent/skills" / (stem + ".md"), text);
  }
  const ApplyReport first = importAIntoB();
  for (const auto& [stem, text] : skills) {
    // The first import must really add all four; otherwise finding them present the second time
    // would say nothing about how the texts are compared.
    EXPECT_THAT(first.added, Contains(stem));
    EXPECT_THAT(first.alreadyPresent, Not(Contains(stem)));
  }
  const auto files = b_.files();
  const auto skillsBefore = b_.entriesOf("skills");

  const ApplyReport again = importAIntoB();
  EXPECT_EQ(b_.entriesOf("skills"), skillsBefore);
  // Compares the bytes of every rule, skill and the store, so an import that only rewrote a header
  // or added a final line break would fail too.
  EXPECT_EQ(b_.files(), files);
  EXPECT_THAT(again.added, IsEmpty());
  EXPECT_THAT(again.warnings, IsEmpty());
  for (const auto& [stem, text] : skills) EXPECT_THAT(again.alreadyPresent, Contains(stem));
}

}  // namespace
}  // namespace varno::testing
