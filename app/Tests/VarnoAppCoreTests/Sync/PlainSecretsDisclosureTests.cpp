/*
 * Compares what the export, sync and backup sheets say about plain-text secrets with the bytes
 * that end up on disk. The fixture builds a store with one plain key, harmless values and a vault
 * secret; each sheet test then reads the notice, runs the write, lets the workers finish and the
 * dispatcher deliver, and searches the resulting file for the plain key and for the absence of the
 * vault's value. Two further tests pin down the rule that decides which values the notice names.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <sstream>

#include "Managers/Support/BackgroundWork.hpp"
#include "Sync/Backup/ApplicationBackup.hpp"
#include "Sync/CloudFolder.hpp"
#include "Sync/LiveSetupFixture.hpp"
#include "Sync/PlainSecretValues.hpp"
#include "Sync/Setup/LiveSetupApplier.hpp"
#include "Sync/Setup/LiveSetupSnapshotter.hpp"
#include "Sync/VarnoPackExporter.hpp"
#include "Sync/VarnoPackReader.hpp"
#include "ViewModels/Sync/BackupSheetModel.hpp"
#include "ViewModels/Sync/ExportSheetModel.hpp"
#include "ViewModels/Sync/SyncSettingsBuilder.hpp"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Must stay equal to the API_KEY value spelled out in the fixture's router_config.json, since the
// files are searched for this text.
constexpr std::string_view kPlainKey = "sk-live-plain-4711";
// Lives in the vault only, so finding it in a written file means a reference was resolved where it
// should have been kept.
constexpr std::string_view kVaultValue = "vault-only-0815";
constexpr std::string_view kNotice =
    "These values are stored in plain text and will be included: weather \u00b7 API_KEY";

std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The bytes of one entry of a pack.
std::string packEntry(const fs::path& pack, const char* name) {
  int code = 0;
  zip_t* archive = zip_open(pack.c_str(), ZIP_RDONLY, &code);
  // A pack that can't be opened and an entry that isn't there both give an empty string. Callers
  // must check for content before relying on a search that expects something to be absent.
  if (archive == nullptr) return {};
  std::string bytes;
  if (zip_file_t* file = zip_fopen(archive, name, 0)) {
    char buffer[4096];
    // zip_fread gives 0 at the end and -1 on an error; both end the loop, so a read error yields
    // the bytes obtained up to then.
    for (zip_int64_t count; (count = zip_fread(file, buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(count));
    }
    zip_fclose(file);
  }
  // Closes the archive without writing anything back.
  zip_discard(archive);
  return bytes;
}

// A store whose server holds a plain API_KEY beside a vault reference, and a remote server
// whose header names a vault secret: what each sheet says must be what its file holds.
class PlainSecretsDisclosureTest : public LiveSetupTest {
 protected:
  // Writes the store first and reloads last, so that the managers see the finished file and vault.
  // Of the values, API_KEY alone belongs in the notice: REGION has no secret-looking name,
  // EMPTY_TOKEN is empty, and both WEATHER_TOKEN uses are references.
  PlainSecretsDisclosureTest() {
    environment_.set("TMPDIR", (root_ / "tmp").string());
    fs::create_directories(root_ / "tmp");
    writeFile(agent() / "router_config.json", R"({"mcpServers": {
        "weather": {"command": "npx", "args": ["-y", "@acme/weather-mcp"],
                    "env": {"API_KEY": "sk-live-plain-4711", "REGION": "eu",
                            "WEATHER_TOKEN": "${vault:WEATHER_TOKEN}", "EMPTY_TOKEN": ""}},
        "notes": {"url": "https://notes.example/mcp",
                  "headers": {"Authorization": "Bearer ${vault:WEATHER_TOKEN}"}}}})");
    // EXPECT and not ASSERT, because the ASSERT macros return from the function and can't be used
    // in a constructor.
    EXPECT_TRUE(vault_.addSecret("WEATHER_TOKEN", kVaultValue, "Used by weather"));
    reloadAll();
  }

  // The body runs before the members are destroyed, so a worker still running can finish while the
  // exporter and snapshotter exist.
  ~PlainSecretsDisclosureTest() override { work_.waitForWorkers(); }

  // Carries the plain value the sheet names, and no vault secret's value.
  static void expectAgreesWithTheSheet(const std::string& bytes) {
    EXPECT_THAT(bytes, HasSubstr(kPlainKey));
    // The reference has to survive as text; together with the next check this shows the secret was
    // named and not resolved.
    EXPECT_THAT(bytes, HasSubstr("${vault:WEATHER_TOKEN}"));
    EXPECT_THAT(bytes, Not(HasSubstr(kVaultValue)));
  }

  // The order matters: exporter_ is built from icons_, and members declared later are destroyed
  // first, so work_ goes before the objects its workers use.
  NoIconPngSource icons_;
  VarnoPackExporter exporter_{icons_};
  LiveSetupSnapshotter snapshotter_{servers_, *catalog_, vault_, rules_, directories_};
  LiveSetupApplier applier_{servers_, vault_, rules_, skills_};
  BackgroundWork work_{dispatcher_};
};

// Follows one export from the notice on the sheet to the bytes of setup.json, then reads the pack
// back and derives the notice again from what it holds.
TEST_F(PlainSecretsDisclosureTest, TheExportedPackHoldsWhatTheExportSheetSays) {
  ExportSheetModel sheet(snapshotter_, exporter_, work_);
  sheet.appear();
  EXPECT_EQ(sheet.plainSecretsText(), std::string(kNotice));
  EXPECT_THAT(std::string(ExportSheetModel::secretsNote),
              StartsWith("Vault secret **values are not included**"));

  const fs::path pack = root_ / "packs" / "MySetup.varnopack";
  // The write runs on a worker and its result is delivered through the dispatcher, hence the wait
  // first and the pending calls second.
  sheet.save(pack);
  work_.waitForWorkers();
  dispatcher_.runPending();
  const std::string setupJson = packEntry(pack, "setup.json");
  // Stops here if the entry could not be read, as an empty text would pass the check that the
  // vault value is absent.
  ASSERT_FALSE(setupJson.empty());
  expectAgreesWithTheSheet(setupJson);
  // Every plain secret-looking value in the file is one the sheet named.
  EXPECT_EQ(plainSecretsNotice(plainSecretValues(VarnoPackReader().read(pack))),
            sheet.plainSecretsText());
}

TEST_F(PlainSecretsDisclosureTest, APushedSyncRecordHoldsWhatTheSyncSheetSays) {
  const fs::path shared = root_ / "shared";
  fs::create_directories(shared);
  // The folder must be in the defaults before the builder makes the model, so that the sync has a
  // place to push to.
  defaults_.setString(CloudFolder::kFolderKey, shared.string());
  SyncSettingsBuilder builder(
      {defaults_, snapshotter_, applier_, SyncSettingsBuilder::heldServersOf(servers_),
       directories_.rulesURL(), directories_.skillsURL()},
      dispatcher_);
  const auto model = builder.makeModel();
  EXPECT_EQ(model->plainSecretsText(), std::string(kNotice));
  EXPECT_EQ(SyncSettingsModel::secretsNote,
            "Vault secret values stay on each computer and are supplied on import.");

  model->syncNow();
  // The builder has workers of its own; waiting on the fixture's work_ would not wait for this
  // sync.
  builder.work().waitForWorkers();
  dispatcher_.runPending();
  ASSERT_FALSE(model->errorMessage()) << *model->errorMessage();
  std::string records;
  // Takes all files below the shared folder together, so the test depends on neither the names nor
  // the layout of the records.
  for (const auto& entry : fs::recursive_directory_iterator(shared)) {
    if (entry.is_regular_file()) records += readBytes(entry.path());
  }
  // Proves that a record with the server was pushed before its content is judged.
  ASSERT_THAT(records, HasSubstr("weather"));
  expectAgreesWithTheSheet(records);
}

TEST_F(PlainSecretsDisclosureTest, ABackupHoldsWhatTheBackupSheetSays) {
  const fs::path dataRoot = root_ / "data" / "Varno";
  ApplicationBackup backup(defaults_, exporter_, snapshotter_, servers_, vault_, rules_, skills_,
                           dispatcher_, dataRoot);
  // The sheet is handed its list of plain values when it is built, taken from the live store by
  // the same snapshotter the backup uses.
  BackupSheetModel sheet(backup.coordinator(), {}, {}, plainSecretValues(snapshotter_));
  EXPECT_EQ(sheet.plainSecretsText(), std::string(kNotice));
  EXPECT_THAT(std::string(BackupSheetModel::infoText),
              HasSubstr("They **never include vault secret values**"));

  sheet.backUpNow();
  backup.waitForWork();
  dispatcher_.runPending();
  // The dated pack and the latest one.
  std::vector<fs::path> packs;
  for (const auto& entry : fs::directory_iterator(dataRoot / "Backups")) {
    packs.push_back(entry.path());
  }
  // Without a pack the loop below would check nothing and the test would pass.
  ASSERT_FALSE(packs.empty());
  for (const fs::path& pack : packs) {
    SCOPED_TRACE(pack.filename().string());
    expectAgreesWithTheSheet(packEntry(pack, "setup.json"));
  }
}

// A value is listed when its name looks secret, it is not empty and it holds no reference. So
// TOKEN, EMPTY_SECRET and MIXED_AUTH drop out for their values, REGION and Accept for their names.
// Headers count just like environment variables.
TEST(PlainSecretValues, OnlyPlainNonEmptyValuesUnderSecretLookingNames) {
  PortableSetup setup;
  PortableServer local;
  local.name = "b";
  local.env = {{"API_KEY", ConfigValue::literal("k")},
               {"GITHUB_PAT", ConfigValue::literal("ghp")},
               {"REGION", ConfigValue::literal("eu")},
               {"TOKEN", ConfigValue::secretRef("TOKEN")},
               {"EMPTY_SECRET", ConfigValue::literal("")},
               {"MIXED_AUTH", ConfigValue::literal("Bearer ${vault:X}")}};
  PortableServer remote;
  remote.name = "a";
  remote.headers = {{"Authorization", ConfigValue::literal("Bearer raw")},
                    {"Accept", ConfigValue::literal("text/plain")}};
  setup.servers = {local, remote};
  // The servers come in the order of the setup, b before a, and are not sorted by name.
  EXPECT_EQ(plainSecretValues(setup),
            (std::vector<PlainSecretValue>{
                {"b", "API_KEY"}, {"b", "GITHUB_PAT"}, {"a", "Authorization"}}));
  EXPECT_EQ(plainSecretsNotice(plainSecretValues(setup)),
            "These values are stored in plain text and will be included: b \u00b7 API_KEY, b "
            "\u00b7 GITHUB_PAT, a \u00b7 Authorization");
  // With nothing to name there is no notice at all, rather than a sentence with an empty list.
  EXPECT_EQ(plainSecretsNotice({}), std::nullopt);
}

TEST(PlainSecretValues, NamesGoByWholeWordsAndNoReferenceIsListed) {
  struct Case {
    std::string name;
    std::string value;
    bool listed;
  };
  // GIT_AUTHOR_NAME contains AUTH and PATH contains PAT, yet neither is a whole word there, so
  // they don't count; API_KEY_PATH names a place, not a key. In apiKey the capital starts a new
  // word. Of the values, ${env:X}, ${X} and forms with a default are references, whereas an
  // unclosed ${ or a ${5} is ordinary text and is listed.
  const std::vector<Case> cases{{"GIT_AUTHOR_NAME", "Ada", false},
                                {"PYTHONPATH", "/opt/lib", false},
                                {"PATH", "/usr/bin", false},
                                {"AUTHOR", "Ada", false},
                                {"API_KEY_PATH", "/keys/api", false},
                                {"WEATHER_TOKEN", "${env:WEATHER_TOKEN}", false},
                                {"DEFAULT_TOKEN", "${env:DEFAULT_TOKEN:-none}", false},
                                {"CLAUDE_TOKEN", "${CLAUDE_TOKEN}", false},
                                {"SHELL_SECRET", "${SHELL_SECRET:-fallback}", false},
                                {"INNER_TOKEN", "Bearer ${env:INNER}", false},
                                {"apiKey", "k-1", true},
                                {"DB_PASSWORD", "hunter2", true},
                                {"ODD_TOKEN", "t-${", true},
                                {"PRICE_TOKEN", "costs ${5}", true}};
  // Each case gets a setup with this one variable, so the number of listed values, 0 or 1, is the
  // verdict on it.
  for (const auto& c : cases) {
    PortableSetup setup;
    PortableServer server;
    server.name = "s";
    server.env = {{c.name, ConfigValue::literal(c.value)}};
    setup.servers = {server};
    EXPECT_EQ(plainSecretValues(setup).size(), c.listed ? 1u : 0u) << c.name << " = " << c.value;
  }
}

}  // namespace
}  // namespace varno::testing
