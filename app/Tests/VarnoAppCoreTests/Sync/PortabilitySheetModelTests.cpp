/*
 * Drives the export and import sheets as a user would, over a temporary home with the real
 * snapshotter, pack writer, reader and applier. Export tests take a snapshot with appear, confirm
 * with save and look at the outcome; import tests write a pack, open it, change the ticks,
 * switches and secret fields, run the import and read the report. Reading, writing and applying
 * happen on workers, and their results reach a sheet only when the manual dispatcher runs. The
 * tests use that gap to look at a sheet while work is under way, or to close it before the result
 * arrives.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "Managers/Support/BackgroundWork.hpp"
#include "Sync/LiveSetupFixture.hpp"
#include "Sync/Setup/LiveSetupApplier.hpp"
#include "Sync/Setup/LiveSetupSnapshotter.hpp"
#include "Sync/SyncError.hpp"
#include "Sync/VarnoPackExporter.hpp"
#include "Sync/VarnoPackReader.hpp"
#include "ViewModels/Sync/ExportSheetModel.hpp"
#include "ViewModels/Sync/ImportSheetModel.hpp"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Phase = ExportSheetModel::Phase;
using ReadPhase = ImportSheetModel::ReadPhase;

// Icons by address, recording what a write asked for.
class RecordingIcons final : public IconPngSource {
 public:
  std::optional<std::string> png(std::string_view address) override {
    // The exporter calls this from a worker, so the list is guarded here. Tests read it without
    // the lock, which holds only after settle() has waited for the workers.
    std::lock_guard lock(mutex_);
    asked.emplace_back(address);
    // Has an icon for whatever address it is given, so these tests never meet an icon that can't
    // be found.
    return std::string("\x89PNG icon");
  }
  std::vector<std::string> asked;

 private:
  std::mutex mutex_;
};

// An applier that refuses, as a broken store would.
class FailingApplier final : public SetupApplier {
 public:
  ApplyReport write(const PortableSetup&, const ImportChoices&) override {
    // The message is repeated word for word in the test that expects it on the sheet.
    throw std::runtime_error("The store is locked by another program.");
  }
};

// Builds a server for a pack. Each secret becomes a variable named KEY_ and the secret's name, so
// WEATHER_KEY is referred to by KEY_WEATHER_KEY; the variable and the secret keep different names.
// The caller's portability is taken as given and not checked against the transport.
PortableServer packServer(const std::string& name, Transport transport,
                          std::vector<std::string> secrets = {},
                          Portability portability = Portability::portable()) {
  PortableServer server;
  server.name = name;
  server.transport = std::move(transport);
  for (const auto& secret : secrets) {
    server.env.emplace("KEY_" + secret, ConfigValue::secretRef(secret));
  }
  server.portability = std::move(portability);
  return server;
}

// The application's real snapshotter, pack writer, reader and applier over a temporary home;
// workers hand their results over through the manual dispatcher.
class PortabilitySheetTest : public LiveSetupTest {
 protected:
  PortabilitySheetTest() {
    environment_.set("TMPDIR", (root_ / "tmp").string());
    fs::create_directories(root_ / "tmp");
    fs::create_directories(packs());
    // Loaded up front so that tests which write no configuration start from an empty but loaded
    // store.
    servers_.loadServers();
  }

  // Runs before the members are destroyed, so a worker left over from a test can still use the
  // exporter, reader and applier.
  ~PortabilitySheetTest() override { work_.waitForWorkers(); }

  fs::path packs() const { return root_ / "packs"; }

  // Brings the sheets up to date. The wait has to come first: a worker queues its result when it
  // ends, and running the dispatcher earlier would find nothing to deliver.
  void settle() {
    work_.waitForWorkers();
    dispatcher_.runPending();
  }

  // Writes at once, without a worker and without icons. Two packs in one test need different
  // names, since a second write to the same name replaces the first.
  fs::path writePack(const PortableSetup& setup, const std::string& name = "pack.varnopack") {
    exporter_.write(setup, false, packs() / name);
    return packs() / name;
  }

  // Returns a sheet whose read has already been delivered, as loaded or as unreadable. An applier
  // passed in must outlive the sheet; without one the real applier is used.
  std::unique_ptr<ImportSheetModel> openPack(const fs::path& pack,
                                             SetupApplier* applier = nullptr) {
    auto model =
        std::make_unique<ImportSheetModel>(pack, reader_, applier ? *applier : applier_, work_);
    model->load();
    settle();
    return model;
  }

  // Two portable servers (one remote), one local-only, three secrets, two rules, no skills.
  static PortableSetup mixedSetup() {
    PortableSetup setup;
    setup.servers = {
        packServer("weather", Transport::local("npx", {"-y", "@acme/weather-mcp"}),
                   {"WEATHER_KEY"}),
        packServer("docs", Transport::remote("https://docs.example.com/mcp"),
                   {"DOCS_TOKEN", "SHARED"}),
        packServer("scanner", Transport::local("/opt/scan/bin/scanner", {}), {"SHARED"},
                   Portability::localOnly(PortableServer::kAbsolutePathReason))};
    // One icon by address and one bundled, because the review shows them differently.
    setup.servers[0].provenance =
        Provenance{{}, {}, {}, IconRef::url("https://acme.example/w.png")};
    setup.servers[1].provenance = Provenance{{}, {}, {}, IconRef::bundled("abc.png")};
    // Only SHARED is given a description, and it is used by both docs and scanner, so its row has
    // all parts filled.
    setup.requiredSecrets = PortableSetup::requiredSecretsIn(setup.servers, {{"SHARED", "Shared"}});
    setup.rules = {{"style.md", "# Style\n", true, false}, {"tests.md", "# Tests\n", false, false}};
    return setup;
  }

  // The real parts are declared before work_, so work_ is destroyed first, while the objects its
  // workers use still exist.
  RecordingIcons icons_;
  VarnoPackExporter exporter_{icons_};
  VarnoPackReader reader_;
  LiveSetupApplier applier_{servers_, vault_, rules_, skills_};
  BackgroundWork work_{dispatcher_};
};

// --- Export ---

TEST_F(PortabilitySheetTest, ExportShowsTheLiveSetupCountsAndSecretUse) {
  struct Case {
    std::string name;
    std::string config;
    std::vector<ExportSheetModel::CountRow> counts;
    std::vector<ExportSheetModel::SecretRow> secrets;
  };
  // The Namespaces row appears only when there is a namespace, while the other three are shown
  // even at 0. SHARED is used in two env blocks and one header and is counted by server, giving 3
  // servers.
  const std::vector<Case> cases{
      {"no servers at all",
       "",
       {{"server.rack", "Servers", 0}, {"doc.text", "Rules", 1}, {"wand.and.stars", "Skills", 0}},
       {}},
      {"a secret of one server and one of three, a namespace and a local-only server",
       R"({"mcpServers": {
             "a": {"command": "npx", "args": ["a-mcp"], "env": {"K": "${vault:ONE}",
                   "S": "${vault:SHARED}"}},
             "b": {"url": "https://b.example/mcp", "headers": {"H": "${vault:SHARED}"}},
             "c": {"command": "/usr/local/bin/c", "env": {"S": "${vault:SHARED}"}}},
           "namespaces": {"work": {"servers": ["a"]}}})",
       {{"server.rack", "Servers", 3},
        {"doc.text", "Rules", 1},
        {"wand.and.stars", "Skills", 0},
        {"square.stack.3d.up", "Namespaces", 1}},
       {{"ONE", "1 server"}, {"SHARED", "3 servers"}}},
  };
  // Written once before the loop, which is why both cases count one rule.
  writeFile(agent() / "rules" / "style.md", "# Style\n");
  reloadAll();
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // An empty config stands for a store without any router_config.json, not for an empty file.
    if (test.config.empty()) {
      fs::remove(agent() / "router_config.json");
    } else {
      writeFile(agent() / "router_config.json", test.config);
    }
    // No reload follows the change above, so the snapshot taken in appear() has to show the
    // configuration as it now stands on disk.
    LiveSetupSnapshotter snapshotter(servers_, *catalog_, vault_, rules_, directories_);
    ExportSheetModel sheet(snapshotter, exporter_, work_);
    EXPECT_FALSE(sheet.saveEnabled()) << "nothing to save before the snapshot";
    sheet.appear();
    EXPECT_EQ(sheet.countRows(), test.counts);
    EXPECT_EQ(sheet.secretRows(), test.secrets);
    EXPECT_EQ(sheet.showsNoSecrets(), test.secrets.empty());
    EXPECT_TRUE(sheet.saveEnabled());
  }
}

// Follows the include-icons switch across two exports: a write uses the value it had at the
// confirm, and changing it afterwards affects only the next write.
TEST_F(PortabilitySheetTest, ExportWritesWithTheValuesTakenAtTheConfirm) {
  writeFile(agent() / "router_config.json", R"({"mcpServers": {
      "weather": {"command": "npx", "args": ["-y", "@acme/weather-mcp"]}}})");
  ServerCatalog::Meta meta;
  meta.iconURL = "https://acme.example/weather.png";
  // The catalog supplies the icon address, so it is set before the reload and before the
  // snapshotter is built from it.
  useCatalog({{"weather", meta}});
  reloadAll();
  LiveSetupSnapshotter snapshotter(servers_, *catalog_, vault_, rules_, directories_);
  ExportSheetModel sheet(snapshotter, exporter_, work_);
  sheet.appear();

  sheet.setIncludeIcons(true);
  EXPECT_EQ(sheet.dismissTitle(), "Cancel");
  sheet.save(packs() / "MySetup.varnopack");
  // save() returns with the write handed to a worker. The phase stays writing until the dispatcher
  // runs, so these checks don't depend on how fast the worker is.
  EXPECT_EQ(sheet.phase(), Phase::writing);
  EXPECT_EQ(sheet.dismissTitle(), "Cancel");
  EXPECT_FALSE(sheet.saveEnabled());
  EXPECT_TRUE(sheet.saveBusy());
  sheet.setIncludeIcons(false);  // too late for the running write
  settle();
  // The lookup took place although the switch was turned off before the result came in.
  EXPECT_THAT(icons_.asked, ElementsAre("https://acme.example/weather.png"));
  ASSERT_TRUE(sheet.outcome());
  EXPECT_EQ(*sheet.outcome(), (ExportSheetModel::Outcome{"checkmark.circle.fill",
                                                         "Exported 1 server to MySetup.varnopack.",
                                                         PortabilityTint::green}));
  EXPECT_EQ(reader_.read(packs() / "MySetup.varnopack").servers.at(0).name, "weather");
  EXPECT_EQ(sheet.dismissTitle(), "Done") << "nothing is left to cancel";

  // A cancelled panel keeps the message; the switch as it is now counts for the next write.
  sheet.save(std::nullopt);
  // No file chosen means no write: the phase and text of the earlier export stay.
  EXPECT_EQ(sheet.phase(), Phase::done);
  EXPECT_EQ(sheet.outcome()->text, "Exported 1 server to MySetup.varnopack.");
  sheet.save(packs() / "Again.varnopack");
  settle();
  // Still the one lookup from the first export, so the second write made none.
  EXPECT_EQ(icons_.asked.size(), 1u) << "icons off at the second confirm";
  EXPECT_EQ(sheet.outcome()->text, "Exported 1 server to Again.varnopack.");
}

// Covers the count in the wording, where 0 takes the plural, and then a write that fails after one
// that succeeded.
TEST_F(PortabilitySheetTest, ExportOfNothingIsPluralAndAFailedWriteSaysWhy) {
  LiveSetupSnapshotter snapshotter(servers_, *catalog_, vault_, rules_, directories_);
  ExportSheetModel sheet(snapshotter, exporter_, work_);
  sheet.appear();
  sheet.save(packs() / "MySetup.varnopack");
  settle();
  EXPECT_EQ(sheet.outcome()->text, "Exported 0 servers to MySetup.varnopack.");

  // A folder stands where the pack should go.
  fs::create_directories(packs() / "Taken.varnopack" / "inside");
  // The inner folder keeps Taken.varnopack from being empty, so it can't be cleared away like an
  // empty directory and the write has to fail.
  sheet.save(packs() / "Taken.varnopack");
  settle();
  EXPECT_EQ(sheet.phase(), Phase::failed);
  ASSERT_TRUE(sheet.outcome());
  EXPECT_EQ(sheet.outcome()->tint, PortabilityTint::red);
  EXPECT_EQ(sheet.outcome()->symbol, "exclamationmark.triangle.fill");
  EXPECT_TRUE(sheet.outcome()->text.starts_with("Export failed: ")) << sheet.outcome()->text;
  // The text must go on after the prefix, so the user gets a reason; the wording depends on the
  // system and is left open.
  EXPECT_GT(sheet.outcome()->text.size(), std::string("Export failed: ").size());
  EXPECT_TRUE(sheet.saveEnabled()) << "the user can retry at once";
  EXPECT_EQ(sheet.dismissTitle(), "Cancel") << "a failed write leaves nothing done";
}

TEST_F(PortabilitySheetTest, AnExportWhoseSheetClosedStillWritesTheFile) {
  LiveSetupSnapshotter snapshotter(servers_, *catalog_, vault_, rules_, directories_);
  auto sheet = std::make_unique<ExportSheetModel>(snapshotter, exporter_, work_);
  sheet->appear();
  sheet->save(packs() / "Late.varnopack");
  // The sheet goes before the result is delivered. The write has to depend on nothing the sheet
  // owns, and delivering the result afterwards must not reach for it.
  sheet.reset();
  settle();
  EXPECT_TRUE(fs::exists(packs() / "Late.varnopack"));
}

// --- Import ---

TEST_F(PortabilitySheetTest, APackOpensWithItsPortableServersTickedAndItsParts) {
  // Opens the mixed pack without touching it to see the defaults, then adds the local-only server
  // by hand and imports all three.
  auto sheet = openPack(writePack(mixedSetup()));
  ASSERT_EQ(sheet->readPhase(), ReadPhase::loaded);
  EXPECT_EQ(sheet->fileName(), "pack.varnopack");
  EXPECT_EQ(sheet->selectionText(), "2 of 3 selected");

  // The rows keep the order of the pack: weather, docs, scanner.
  const auto rows = sheet->serverRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (ImportSheetModel::ServerRow{"weather", "https://acme.example/w.png", false,
                                                  std::nullopt, true, true}));
  // A bundled icon shows the fallback symbol.
  EXPECT_EQ(rows[1],
            (ImportSheetModel::ServerRow{"docs", std::nullopt, true, std::nullopt, true, true}));
  EXPECT_EQ(rows[2], (ImportSheetModel::ServerRow{"scanner", std::nullopt, false,
                                                  std::string(PortableServer::kAbsolutePathReason),
                                                  false, false}));
  EXPECT_EQ(sheet->rulesTitle(), "Rules (2)");
  EXPECT_TRUE(sheet->includeRules());
  EXPECT_TRUE(sheet->rulesEnabled());
  // With no skills in the pack the switch is both off and disabled, unlike the rules switch above.
  EXPECT_EQ(sheet->skillsTitle(), "Skills (0)");
  EXPECT_FALSE(sheet->includeSkills());
  EXPECT_FALSE(sheet->skillsEnabled());
  ASSERT_TRUE(sheet->showsSecrets());
  // Sorted by name and not by server: DOCS_TOKEN, SHARED, WEATHER_KEY. SHARED lists scanner among
  // its users although scanner is not ticked.
  const auto secrets = sheet->secretRows();
  ASSERT_EQ(secrets.size(), 3u);
  EXPECT_EQ(secrets[0].name, "DOCS_TOKEN");
  EXPECT_EQ(secrets[1],
            (ImportSheetModel::SecretRow{"SHARED", "used by docs, scanner", "Shared", ""}));

  // Local-only servers merely start unticked; the user may still choose them.
  sheet->setServerTicked("scanner", true);
  EXPECT_EQ(sheet->selectionText(), "3 of 3 selected");
  sheet->runImport();
  EXPECT_TRUE(sheet->applying());
  settle();
  ASSERT_TRUE(sheet->report());
  EXPECT_THAT(sheet->report()->installed, ElementsAre("weather", "docs", "scanner"));
  // Loads the store from disk again, so the names below show what was really saved and not just
  // what the report says.
  reloadAll();
  EXPECT_THAT(serverNames(), ::testing::UnorderedElementsAre("weather", "docs", "scanner"));
  EXPECT_TRUE(sheet->showsDone());
  EXPECT_FALSE(sheet->showsImport());
}

// A backup names the computer that made it: opened there, a server started by an absolute path
// that is a program here, or by a program on the PATH with a script named by its path that is
// still here, stays ticked; from another computer, or once the program or script is gone, it is
// not.
TEST_F(PortabilitySheetTest, AnOwnBackupKeepsItsProgramsTickedOnItsComputer) {
  // The program has to be made executable explicitly. The notes.txt beside it exists without that
  // permission, which separates a file that is there from a program that can run.
  const fs::path program = root_ / "bin/python3";
  writeFile(program, "#!/bin/sh\n");
  fs::permissions(program, fs::perms::owner_all);
  writeFile(root_ / "bin/notes.txt", "not a program");
  writeFile(root_ / "srv/server.py", "print()\n");
  // Six servers for the ways the check can turn out. here and script can run; gone has no file,
  // text is not executable, scriptGone has sh but no script, and notOnPath has the script but no
  // program of that name.
  writeFile(
      agent() / "router_config.json",
      R"({"mcpServers": {"here": {"command": ")" + program.string() +
          R"(", "args": ["server.py"]}, "gone": {"command": ")" + (root_ / "bin/gone").string() +
          R"("}, "text": {"command": ")" + (root_ / "bin/notes.txt").string() +
          R"("}, "script": {"command": "sh", "args": [")" + (root_ / "srv/server.py").string() +
          R"("]}, "scriptGone": {"command": "sh", "args": [")" + (root_ / "srv/moved.py").string() +
          R"("]}, "notOnPath": {"command": "varno-no-such-program", "args": [")" +
          (root_ / "srv/server.py").string() + R"("]}}})");
  reloadAll();
  struct Row {
    const char* label;
    const char* madeOn;
    const char* openedOn;
    bool runsTicked;
  };
  // Only a named computer that matches counts. In the last row both ids are empty and therefore
  // equal, yet that must not pass for the same computer.
  const Row rows[] = {
      {"own backup, same computer", "this-computer", "this-computer", true},
      {"another computer's backup", "other-computer", "this-computer", false},
      {"a backup that names no computer", "", "this-computer", false},
      {"a computer that knows no id of its own", "", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    LiveSetupSnapshotter snapshotter(servers_, *catalog_, vault_, rules_, directories_);
    snapshotter.setComputerID(row.madeOn);
    const auto pack = writePack(snapshotter.snapshot({true, true, true}));
    // The applier is shared by all rows, so its id is set anew each time.
    applier_.setComputerID(row.openedOn);
    const auto sheet = openPack(pack);
    ASSERT_EQ(sheet->readPhase(), ReadPhase::loaded);
    std::map<std::string, bool> ticked;
    std::map<std::string, std::string> reasons;
    for (const auto& server : sheet->serverRows()) {
      reasons[server.name] = server.localOnlyReason.value_or("");
      ticked[server.name] = server.ticked;
    }
    const std::string absolute = PortableServer::kAbsolutePathReason;
    const std::string noPackage = PortableServer::kNoPackageReason;
    // The reasons are the same in all four rows: recognising the computer changes what is ticked,
    // not how a server is described.
    EXPECT_EQ(reasons, (std::map<std::string, std::string>{{"gone", absolute},
                                                           {"here", absolute},
                                                           {"notOnPath", noPackage},
                                                           {"script", noPackage},
                                                           {"scriptGone", noPackage},
                                                           {"text", absolute}}));
    // In the first row here and script are ticked; in the other three nothing is. The remaining
    // four stay off even on the own computer, since what they need can't be found there.
    EXPECT_EQ(ticked, (std::map<std::string, bool>{{"gone", false},
                                                   {"here", row.runsTicked},
                                                   {"notOnPath", false},
                                                   {"script", row.runsTicked},
                                                   {"scriptGone", false},
                                                   {"text", false}}));
  }
}

// Import is possible as soon as one server is ticked or one part with content is switched on. The
// three packs have nothing, only a rule, and only a server.
TEST_F(PortabilitySheetTest, TheImportButtonNeedsSomethingChosen) {
  PortableSetup rulesOnly;
  rulesOnly.rules = {{"style.md", "# Style\n", true, false}};
  PortableSetup oneServer;
  oneServer.servers = {packServer("weather", Transport::local("npx", {"weather-mcp"}))};

  auto empty = openPack(writePack(PortableSetup{}, "empty.varnopack"));
  // With no servers there is no count to show, so the text is absent rather than 0 of 0, and
  // noServersText stands for it.
  EXPECT_EQ(empty->selectionText(), std::nullopt);
  EXPECT_EQ(empty->noServersText, "No servers in this pack.");
  EXPECT_FALSE(empty->includeRules());
  EXPECT_FALSE(empty->rulesEnabled());
  EXPECT_FALSE(empty->includeSkills());
  EXPECT_FALSE(empty->skillsEnabled());
  EXPECT_FALSE(empty->showsSecrets());
  // The button is visible but disabled, so an empty pack still looks like a pack that was read.
  EXPECT_TRUE(empty->showsImport());
  EXPECT_FALSE(empty->importEnabled());
  empty->setIncludeRules(true);
  EXPECT_FALSE(empty->includeRules()) << "a disabled switch stays off";

  auto rules = openPack(writePack(rulesOnly, "rules.varnopack"));
  EXPECT_TRUE(rules->includeRules());
  EXPECT_TRUE(rules->importEnabled());
  rules->setIncludeRules(false);
  EXPECT_FALSE(rules->importEnabled());
  rules->setIncludeRules(true);
  rules->runImport();
  settle();
  ASSERT_TRUE(rules->report());
  // installed lists servers only, so it stays empty although the rule was written to the store.
  EXPECT_THAT(rules->report()->installed, IsEmpty());
  EXPECT_TRUE(fs::exists(agent() / "rules" / "style.md"));

  auto server = openPack(writePack(oneServer, "server.varnopack"));
  // The rules and skills of this pack are empty, so unticking its one server leaves nothing to
  // import.
  server->setServerTicked("weather", false);
  EXPECT_FALSE(server->importEnabled());
  server->setServerTicked("weather", true);
  EXPECT_TRUE(server->importEnabled());
}

// Follows typed secrets from the fields through the choices to the report, with one field emptied
// again and one value with spaces around it.
TEST_F(PortabilitySheetTest, OnlyTypedSecretsGoToTheApplierAndEveryWarningIsReported) {
  auto sheet = openPack(writePack(mixedSetup()));
  sheet->setSecretValue("WEATHER_KEY", "typed");
  sheet->setSecretValue("WEATHER_KEY", "");  // emptied again
  // The spaces are part of the value and must arrive untrimmed.
  sheet->setSecretValue("SHARED", "  spaced  ");
  sheet->setSecretValue("DOCS_TOKEN", "for docs");
  const auto choices = sheet->choices();
  EXPECT_EQ(choices.secretValues, (std::map<std::string, std::string>{{"DOCS_TOKEN", "for docs"},
                                                                      {"SHARED", "  spaced  "}}));
  // The default ticks: scanner is local-only and was not ticked, so it ends up under Skipped
  // below.
  EXPECT_EQ(choices.selectedServers, (std::set<std::string>{"docs", "weather"}));
  EXPECT_TRUE(choices.includeRules);

  sheet->runImport();
  EXPECT_TRUE(sheet->applying());
  settle();
  ASSERT_TRUE(sheet->report());
  const auto groups = sheet->reportGroups();
  // Groups appear only when they have items, in the order installed, added, skipped, secrets
  // stored. The two stored secrets are DOCS_TOKEN and SHARED.
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0], (ImportSheetModel::ReportGroup{"Installed (2)",
                                                      "square.and.arrow.down.fill",
                                                      PortabilityTint::primary,
                                                      {"weather", "docs"}}));
  EXPECT_EQ(groups[1],
            (ImportSheetModel::ReportGroup{
                "Added (2)", "plus.circle", PortabilityTint::primary, {"style.md", "tests.md"}}));
  EXPECT_EQ(groups[2].heading, "Skipped (1)");
  EXPECT_EQ(groups[2].items, (std::vector<std::string>{"scanner"}));
  EXPECT_EQ(groups[3].heading, "Secrets stored (2)");
  // weather is installed even without its key; the lack is only a warning. Nothing is reported for
  // the two secrets that were given.
  EXPECT_THAT(sheet->report()->warnings,
              ElementsAre("\u201Cweather\u201D needs secret \u201CWEATHER_KEY\u201D, which wasn't "
                          "provided \u2014 you'll be prompted when it first runs."));
}

// Only the variable's name belongs in the message, without its default value or the text around
// it: Hi ${env:GREETING:-}! gives GREETING.
TEST_F(PortabilitySheetTest, AServerThatReadsTheEnvironmentIsNamedByTheVariableAlone) {
  struct Case {
    std::string value;
    std::string variable;
  };
  const std::vector<Case> cases{{"${env:GREETING:-hello-default}", "GREETING"},
                                {"Hi ${env:GREETING:-}!", "GREETING"},
                                {"${env:GREETING}", "GREETING"}};
  for (const auto& c : cases) {
    PortableSetup setup;
    PortableServer greeter =
        packServer("greeter", Transport::local("npx", {"-y", "@acme/greeter-mcp"}));
    // packServer marks the server as portable, so the reason on the row has to come from this
    // value and not from what the pack declares.
    greeter.env.emplace("GREETING", ConfigValue::literal(c.value));
    setup.servers = {greeter};
    auto sheet = openPack(writePack(setup));
    ASSERT_EQ(sheet->serverRows().size(), 1u);
    EXPECT_EQ(sheet->serverRows()[0].localOnlyReason,
              "Reads the environment variable " + c.variable +
                  " \u2014 add it by hand with Add Server in Servers")
        << c.value;
  }
}

// Changes the ticks step by step and watches which secret fields remain. A field is shown when a
// ticked server uses the secret and the vault does not hold it.
TEST_F(PortabilitySheetTest, TheSheetAsksOnlyForSecretsTheTickedServersNeedAndTheVaultLacks) {
  ASSERT_TRUE(vault_.addSecret("DOCS_TOKEN", "held here", ""));
  PortableSetup setup = mixedSetup();
  // A server that reads this computer's environment, which no import adds.
  PortableServer reader =
      packServer("env-api", Transport::remote("https://env.example.com/mcp"), {"ENV_ONLY"});
  reader.headers.emplace("X-Home", ConfigValue::literal("${env:HOME}"));
  setup.servers.push_back(reader);
  // Worked out again after adding env-api, so that ENV_ONLY is among the pack's required secrets
  // and its absence from the sheet is the sheet's doing.
  setup.requiredSecrets = PortableSetup::requiredSecretsIn(setup.servers, {{"SHARED", "Shared"}});
  auto sheet = openPack(writePack(setup));
  // Reads the rows afresh at each call, so it reflects the ticks at that moment.
  const auto asked = [&sheet] {
    std::vector<std::string> names;
    for (const auto& row : sheet->secretRows()) names.push_back(row.name);
    return names;
  };

  EXPECT_EQ(sheet->selectedServers(), (std::set<std::string>{"docs", "weather"}));
  EXPECT_FALSE(sheet->isTickable("env-api"));
  // Ticking a server that can't be added is ignored, so such a tick never reaches the choices.
  sheet->setServerTicked("env-api", true);
  EXPECT_FALSE(sheet->selectedServers().contains("env-api"));
  EXPECT_EQ(sheet->serverRows()[3].localOnlyReason,
            "Reads the environment variable HOME \u2014 add it by hand with Add Server in Servers");
  // DOCS_TOKEN is in the vault, ENV_ONLY only the unaddable server uses.
  EXPECT_THAT(asked(), ElementsAre("SHARED", "WEATHER_KEY"));

  // Among the ticked servers docs was the only one using SHARED, so its field goes too.
  sheet->setServerTicked("docs", false);
  EXPECT_THAT(asked(), ElementsAre("WEATHER_KEY"));
  sheet->setSecretValue("WEATHER_KEY", "typed");
  sheet->setServerTicked("weather", false);
  EXPECT_FALSE(sheet->showsSecrets());
  EXPECT_THAT(sheet->choices().secretValues, IsEmpty()) << "a field no longer shown gives nothing";
  // scanner uses SHARED as well, so the field returns on its behalf.
  sheet->setServerTicked("scanner", true);
  EXPECT_THAT(asked(), ElementsAre("SHARED"));
  // The typed value was only hidden, not thrown away: ticking weather again brings it back. SHARED
  // is shown too but has no value and is therefore not in the map.
  sheet->setServerTicked("weather", true);
  EXPECT_EQ(sheet->choices().secretValues,
            (std::map<std::string, std::string>{{"WEATHER_KEY", "typed"}}));
}

// Imports the same pack twice. In the first round all twelve rules are new; in the second they are
// found in place and reported as such.
TEST_F(PortabilitySheetTest, ASecondImportListsWhatIsAlreadyPresentCutAfterTen) {
  PortableSetup setup;
  for (int index = 0; index < 12; ++index) {
    const std::string name = "rule-" + std::to_string(index) + ".md";
    setup.rules.push_back({name, "# " + name + "\n", true, true});
  }
  const fs::path pack = writePack(setup);
  for (int round = 0; round < 2; ++round) {
    // A new sheet for each round, so the second report comes from opening the pack again.
    auto sheet = openPack(pack);
    sheet->runImport();
    settle();
    ASSERT_TRUE(sheet->report());
    const auto groups = sheet->reportGroups();
    if (round == 0) {
      ASSERT_EQ(groups.size(), 1u) << "rules alone install no server";
      // The heading counts all items, including those the list itself cuts off.
      EXPECT_EQ(groups[0].heading, "Added (12)");
      continue;
    }
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].heading, "Already present (12)");
    EXPECT_EQ(groups[0].symbol, "checkmark.circle");
    // Ten names and one closing line: of twelve items ten are shown, and 12 - 10 = 2 go into the
    // last line.
    ASSERT_EQ(groups[0].items.size(), 11u);
    EXPECT_EQ(groups[0].items[0], "rule-0.md");
    EXPECT_EQ(groups[0].items[10], "\u2026and 2 more");
  }
}

// Fixes the text for each kind of read error and then shows that opening real files leads to the
// same texts.
TEST_F(PortabilitySheetTest, APackThatCannotBeReadGetsItsTextAndImportsNothing) {
  EXPECT_EQ(ImportSheetModel::message(SyncError::malformed("bad servers")),
            "The pack's contents couldn't be read.\nbad servers");
  EXPECT_EQ(ImportSheetModel::message(SyncError::unsupportedVersion(2)),
            "This pack was made by a newer version of Varno (format 2). Update Varno to import "
            "it.");
  EXPECT_EQ(ImportSheetModel::message(SyncError::notAPack()),
            "This file isn't a readable .varnopack. It may be corrupted or the wrong kind of "
            "file.");
  EXPECT_EQ(ImportSheetModel::message(SyncError::tooLarge()),
            "This pack is too large to import safely.");

  PortableSetup newer;
  // The exporter writes the version it is given, which is how a pack from a newer format is made
  // here.
  newer.formatVersion = 2;
  writeFile(packs() / "notes.varnopack", "just some notes");
  const fs::path large = packs() / "large.varnopack";
  { std::ofstream(large, std::ios::binary) << "x"; }
  // 52,428,801 bytes is one more than 50 MiB (50 x 1024 x 1024 = 52,428,800). The content is an x
  // and padding, which is no zip at all, so the text about size shows that the size is checked
  // before the archive is opened.
  fs::resize_file(large, 52'428'801);

  const std::vector<std::pair<fs::path, std::string>> cases{
      {packs() / "notes.varnopack", ImportSheetModel::message(SyncError::notAPack())},
      {large, "This pack is too large to import safely."},
      {writePack(newer, "newer.varnopack"),
       ImportSheetModel::message(SyncError::unsupportedVersion(2))},
      {packs() / "missing.varnopack", ImportSheetModel::message(SyncError::notAPack())},
  };
  for (const auto& [pack, text] : cases) {
    SCOPED_TRACE(pack.filename().string());
    auto sheet = openPack(pack);
    EXPECT_EQ(sheet->readPhase(), ReadPhase::unreadable);
    EXPECT_EQ(sheet->unreadableMessage(), text);
    EXPECT_FALSE(sheet->showsImport());
    // The sheet offers no import here, and calling it anyway must leave no report.
    sheet->runImport();
    EXPECT_EQ(sheet->report(), std::nullopt);
  }
  // Reloaded from disk to show that none of the packs left a server in the store.
  reloadAll();
  EXPECT_THAT(serverNames(), IsEmpty());
}

TEST_F(PortabilitySheetTest, AnImportThatThrowsShowsItsMessageInsteadOfTheReview) {
  // Declared before the sheet, which refers to it, so that it is destroyed after it.
  FailingApplier failing;
  auto sheet = openPack(writePack(mixedSetup()), &failing);
  sheet->runImport();
  settle();
  // A failed import ends in the same phase as a pack that can't be read, which replaces the review
  // by the message and takes the import button away.
  EXPECT_EQ(sheet->readPhase(), ReadPhase::unreadable);
  EXPECT_EQ(sheet->unreadableMessage(), "Import failed: The store is locked by another program.");
  EXPECT_EQ(sheet->report(), std::nullopt);
  EXPECT_FALSE(sheet->applying());
  EXPECT_FALSE(sheet->showsImport());
}

TEST_F(PortabilitySheetTest, AReadWhoseSheetClosedIsDropped) {
  // Built here and not through openPack, which settles before it returns and so would deliver the
  // read while the sheet still exists.
  auto sheet =
      std::make_unique<ImportSheetModel>(writePack(mixedSetup()), reader_, applier_, work_);
  sheet->load();
  // Closes the sheet with its read still pending, so the result finds no sheet when the dispatcher
  // runs. Getting past settle() without touching freed memory is the whole check.
  sheet.reset();
  settle();  // would touch the gone sheet
  SUCCEED();
}

}  // namespace
}  // namespace varno::testing
