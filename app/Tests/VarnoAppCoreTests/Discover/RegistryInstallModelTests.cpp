/*
 * Checks how a registry entry becomes an installed server: which fields the form asks for, when it
 * may install, and what then lands in the store, the keyring and the catalog. The files, manager,
 * catalog and vault are real, over a temporary home and an in-memory keyring, so results are read
 * back from where they were written and not only from the model. A typical test sets a server,
 * types values, checks canInstall() and then calls install(). A second group runs the same typed
 * secret through the install and add-server forms with the vault on and off.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Managers/Vault/InMemorySecretStore.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Servers/ServersScreenFixture.hpp"
#include "ViewModels/Discover/RegistryInstallModel.hpp"
#include "ViewModels/Servers/AddServerModel.hpp"
#include "ViewModels/Vault/AddSecretModel.hpp"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace varno::testing {
namespace {

// The two switches stand in the order required, secret. A default of nullopt means that the
// registry gives none, which differs from an empty default: the empty text counts as a value.
EnvRequirement installEnv(std::string name, bool required, bool secret,
                          std::optional<std::string> defaultValue = std::nullopt,
                          std::string description = "") {
  return EnvRequirement{std::move(name), std::move(description), required, secret,
                        std::move(defaultValue)};
}

// A local package the registry lists with variables of every kind.
RegistryServer localServer(std::vector<EnvRequirement> env) {
  // The id and name differ from the title on purpose: the store entry is written under the title,
  // "Weather", while the catalog remembers the registry name. It has no endpoint, so a test that
  // resets the package leaves nothing to install.
  RegistryServer server;
  server.id = server.name = "io.github.acme/weather";
  server.title = "Weather";
  server.description = "Forecasts for any city.";
  server.version = "1.4.0";
  server.repositoryURL = "https://github.com/acme/weather";
  server.package = InstallablePackage{"npm", "@acme/weather",         "1.4.0",
                                      "npx", {"-y", "@acme/weather"}, std::move(env)};
  server.author = "acme";
  server.iconURL = "https://github.com/acme.png";
  return server;
}

// Has no package, icon or repository address, so tests can see what the model makes of their
// absence. The given variables become headers of the endpoint, not environment variables.
RegistryServer remoteServer(std::vector<EnvRequirement> headers) {
  RegistryServer server;
  server.id = server.name = "com.linear/mcp";
  server.title = "Linear";
  server.description = "Issues and projects.";
  server.version = "2.0.1";
  server.remote = RemoteEndpoint{"sse", "https://mcp.linear.app/sse", std::move(headers)};
  server.isRemoteOnly = true;
  server.author = "linear";
  return server;
}

// The inspector's model over a temporary home's real store and catalog files, the real vault
// over an in-memory keyring (switched on), and a harvest that only counts its runs.
class RegistryInstallModelTest : public ServersScreenTest {
 protected:
  // Every test starts with one server, "files", and one keyring item, GITHUB_TOKEN, with the vault
  // on. The token is stored before vault_.load(), so the vault knows of it by the time the model
  // is built. The model is given the catalog as it is here, so a test that makes a new catalog has
  // to make a new model as well.
  void SetUp() override {
    ServersScreenTest::SetUp();
    makeManager([this](const std::string& name) {
      // Runs on a harvest worker and takes no lock, so read harvested_ only once the workers are
      // done.
      harvested_.push_back(name);
      return std::vector<HarvestResult>{};
    });
    writeConfig(R"({"mcpServers": {"files": {"command": "npx", "args": ["-y", "files"]}}})");
    load();
    defaults_.setBoolean("VarnoVaultEnabled", true);
    keychain_.set("GITHUB_TOKEN", "ghp-original", "Mine", VaultKeychain::Sync::local);
    vault_.load();
    model_ = std::make_unique<RegistryInstallModel>(*manager_, vault_, *catalog_);
  }

  // The harvest an install starts writes into this fixture from its worker.
  void TearDown() override { manager_->waitForHarvestWorkers(); }

  // The store entry of a server, as written.
  AnyCodable entry(const std::string& name) const {
    // Reads the file afresh on each call, so it shows what was saved and not what the manager
    // holds in memory.
    return parseJson(readFile(config_)).at("mcpServers").at(name);
  }

  // Each of these is built from the ones above it, and members are initialised in the order of
  // declaration, so the order must stay. The model comes last and is destroyed first.
  InMemorySecretStore secrets_;
  VaultFeature feature_{defaults_};
  VaultKeychain keychain_{secrets_, feature_};
  VaultManager vault_{keychain_};
  std::vector<std::string> harvested_;
  std::unique_ptr<RegistryInstallModel> model_;
};

// A key marks a secret and a slider a plain value; orange marks the two required fields. The
// prompt is the default if there is one, else the description, else "secret value" or "value":
// UNITS shows "metric" and keeps "Units to show" for the note. A field served from the vault drops
// its note, though its description still fills the prompt.
TEST_F(RegistryInstallModelTest, EachFieldShowsItsInputOrTheVaultsSecret) {
  model_->setServer(localServer({
      installEnv("GITHUB_TOKEN", true, true, std::nullopt, "A token with repo scope"),
      installEnv("API_KEY", true, true, std::nullopt, "Your key"),
      installEnv("SESSION", false, true),
      installEnv("UNITS", false, false, "metric", "Units to show"),
      installEnv("CITY", false, false, std::nullopt, "Home city"),
      installEnv("RETRIES", false, false),
  }));
  const struct {
    std::string_view symbol;
    ServersTint tint;
    bool reusesVault;
    std::string prompt;
    std::optional<std::string> note;
  } expected[] = {
      {"key.fill", ServersTint::orange, true, "A token with repo scope", std::nullopt},
      {"key.fill", ServersTint::orange, false, "Your key", "Your key"},
      {"key.fill", ServersTint::tertiary, false, "secret value", std::nullopt},
      {"slider.horizontal.3", ServersTint::tertiary, false, "metric", "Units to show"},
      {"slider.horizontal.3", ServersTint::tertiary, false, "Home city", "Home city"},
      {"slider.horizontal.3", ServersTint::tertiary, false, "value", std::nullopt},
  };
  const auto fields = model_->fields();
  // Stops here on a mismatch, as the loop below indexes the table by the model's fields.
  ASSERT_EQ(fields.size(), std::size(expected));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(fields[i].name);
    EXPECT_EQ(fields[i].symbol, expected[i].symbol);
    EXPECT_EQ(fields[i].symbolTint, expected[i].tint);
    EXPECT_EQ(fields[i].reusesVault, expected[i].reusesVault);
    EXPECT_EQ(fields[i].prompt, expected[i].prompt);
    EXPECT_EQ(fields[i].note, expected[i].note);
  }
  // Keeps the registry's order and includes GITHUB_TOKEN, although the vault already answers it.
  EXPECT_THAT(model_->requiredEnv(),
              ElementsAre(::testing::Field(&EnvRequirement::name, "GITHUB_TOKEN"),
                          ::testing::Field(&EnvRequirement::name, "API_KEY")));
}

TEST_F(RegistryInstallModelTest, HeadingsFootnoteAndHowItRunsFollowTheKindOfServer) {
  // Offers a package with an optional variable and an endpoint with a required secret header, so
  // the heading, the command and the fields all show which of the two was taken.
  RegistryServer both = localServer({installEnv("PLAIN", false, false)});
  both.remote = RemoteEndpoint{"streamable-http",
                               "https://hosted.example.com/mcp",
                               {installEnv("Authorization", true, true)}};
  RegistryServer quotedArgument = localServer({installEnv("API_KEY", true, true)});
  // "New York" is one argument with a space in it, so the shown command has to quote it; otherwise
  // it would read as two.
  quotedArgument.package->args.insert(quotedArgument.package->args.end(), {"--city", "New York"});
  const struct {
    const char* label;
    RegistryServer server;
    std::string_view heading;
    std::string_view footnoteEnd;
    RegistryInstallModel::Runs runs;
    std::string runsText;
    std::string transport;
  } cases[] = {
      {"local, required", localServer({installEnv("API_KEY", true, true)}),
       "Required keys & configuration", "when it launches the server.",
       RegistryInstallModel::Runs::command, "npx -y @acme/weather", ""},
      {"local, optional only", localServer({installEnv("UNITS", false, false)}),
       "Optional configuration", "when it launches the server.",
       RegistryInstallModel::Runs::command, "npx -y @acme/weather", ""},
      {"remote", remoteServer({installEnv("Authorization", true, true)}),
       "Required headers & configuration", "when it connects.",
       RegistryInstallModel::Runs::endpoint, "https://mcp.linear.app/sse", "Transport: sse"},
      {"local, an argument with a space", quotedArgument, "Required keys & configuration",
       "when it launches the server.", RegistryInstallModel::Runs::command,
       "npx -y @acme/weather --city 'New York'", ""},
      // The package wins: its variables, its command, and no endpoint.
      {"package and endpoint", both, "Optional configuration", "when it launches the server.",
       RegistryInstallModel::Runs::command, "npx -y @acme/weather", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    model_->setServer(c.server);
    EXPECT_TRUE(model_->showsInstallFields());
    EXPECT_EQ(model_->fieldsHeading(), c.heading);
    EXPECT_TRUE(std::string(model_->footnote()).ends_with(c.footnoteEnd));
    EXPECT_EQ(model_->runs(), c.runs);
    EXPECT_EQ(model_->runsText(), c.runsText);
    EXPECT_EQ(model_->transportText(), c.transport);
    EXPECT_EQ(model_->showsRemoteWarning(), c.server.isRemoteOnly);
    EXPECT_EQ(model_->installTitle(), c.server.isRemoteOnly ? "Add Remote" : "Install");
  }
  // The model still holds the last case of the table, the one with both kinds, so this sees the
  // package's variable and not the endpoint's header. Keep that case last.
  EXPECT_EQ(model_->fieldList().front().name, "PLAIN");
}

// A required field is satisfied by typed text that is more than white space, by a default, even an
// empty one, or by a secret of the same name in the vault. One that is merely missing disables the
// button without an error text.
TEST_F(RegistryInstallModelTest, InstallNeedsEveryRequiredValue) {
  RegistryServer nothing = localServer({});
  nothing.package.reset();
  const struct {
    const char* label;
    RegistryServer server;
    std::map<std::string, std::string> typed;
    bool canInstall;
  } cases[] = {
      {"required plain left empty", localServer({installEnv("CITY", true, false)}), {}, false},
      {"only blanks typed",
       localServer({installEnv("CITY", true, false)}),
       {{"CITY", " \t "}},
       false},
      {"only a line break typed",
       localServer({installEnv("CITY", true, false)}),
       {{"CITY", "\n"}},
       false},
      {"typed", localServer({installEnv("CITY", true, false)}), {{"CITY", " Oslo "}}, true},
      {"required secret in the vault",
       localServer({installEnv("GITHUB_TOKEN", true, true)}),
       {},
       true},
      {"required secret typed",
       localServer({installEnv("API_KEY", true, true)}),
       {{"API_KEY", "k"}},
       true},
      {"required with an empty default",
       localServer({installEnv("CITY", true, false, "")}),
       {},
       true},
      {"required secret with a default",
       localServer({installEnv("API_KEY", true, true, "x")}),
       {},
       true},
      {"optional left empty", localServer({installEnv("CITY", false, false)}), {}, true},
      {"neither package nor endpoint", nothing, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new model for each case: these servers share one registry id, and typed values survive
    // setServer() for the same id, so a CITY typed in one case would otherwise fill the next.
    model_ = std::make_unique<RegistryInstallModel>(*manager_, vault_, *catalog_);
    model_->setServer(c.server);
    for (const auto& [name, text] : c.typed) model_->setValue(name, text);
    EXPECT_EQ(model_->canInstall(), c.canInstall);
    EXPECT_EQ(model_->errorText(), std::nullopt);
  }
  model_->setServer(nothing);
  EXPECT_TRUE(model_->showsNoPackage());
  EXPECT_FALSE(model_->showsInstallFields());
  EXPECT_EQ(model_->runs(), RegistryInstallModel::Runs::nothing);
  // install() makes the check itself and does not rely on the caller having asked canInstall(), so
  // the store keeps its single entry.
  EXPECT_FALSE(model_->install());
  EXPECT_THAT(names(), ElementsAre("files"));
}

// Each variable takes another path. GITHUB_TOKEN is in the vault, so the typed text is ignored.
// API_KEY is trimmed and stored. BACKUP_KEY may stay empty because it has a default, but a
// secret's default is not written, so it is absent from the entry. UNITS and EMPTY_DEFAULT take
// their defaults, CITY and REGION what was typed, and UNSET is left out.
TEST_F(RegistryInstallModelTest, InstallsTheLocalPackageWithSecretsInTheVault) {
  model_->setServer(localServer({
      installEnv("GITHUB_TOKEN", true, true),
      installEnv("API_KEY", true, true),
      installEnv("BACKUP_KEY", true, true, "sample"),
      installEnv("UNITS", false, false, "metric"),
      installEnv("EMPTY_DEFAULT", false, false, ""),
      installEnv("CITY", false, false),
      installEnv("REGION", true, false),
      installEnv("UNSET", false, false),
  }));
  model_->setValue("GITHUB_TOKEN", "ghp-typed-but-ignored");
  model_->setValue("API_KEY", "  sk-secret-1 \n");
  model_->setValue("CITY", " Oslo ");
  model_->setValue("REGION", "eu");
  // Counted before the install so that the check below measures only what the install adds.
  const auto itemsBefore = secrets_.count();
  ASSERT_TRUE(model_->canInstall());
  ASSERT_TRUE(model_->install());

  EXPECT_EQ(entry("Weather"), parseJson(R"({
    "command": "npx", "args": ["-y", "@acme/weather"],
    "env": {"GITHUB_TOKEN": "${vault:GITHUB_TOKEN}", "API_KEY": "${vault:API_KEY}",
            "UNITS": "metric", "EMPTY_DEFAULT": "", "CITY": "Oslo", "REGION": "eu"}})"));
  const auto configText = readFile(config_);
  EXPECT_THAT(configText, Not(HasSubstr("sk-secret-1")));
  // The prefix covers both tokens, the one in the keyring and the one typed over it.
  EXPECT_THAT(configText, Not(HasSubstr("ghp-")));
  // Only the typed secret was written, trimmed, as this computer's item.
  EXPECT_EQ(secrets_.count(), itemsBefore + 1);
  EXPECT_EQ(keychain_.value("API_KEY", VaultKeychain::Sync::local), "sk-secret-1");
  EXPECT_EQ(keychain_.value("GITHUB_TOKEN", VaultKeychain::Sync::local), "ghp-original");
  std::optional<std::string> comment;
  // value() gives only the secret itself, so the comment has to be looked up in the list of
  // records.
  for (const auto& record : keychain_.list(VaultKeychain::Sync::local)) {
    if (record.account == "API_KEY") comment = record.comment;
  }
  EXPECT_EQ(comment, "Used by Weather");
  EXPECT_FALSE(keychain_.value("API_KEY", VaultKeychain::Sync::synced));

  EXPECT_EQ(catalog_->meta("Weather"),
            (ServerCatalog::Meta{"io.github.acme/weather", "acme", "https://github.com/acme.png",
                                 "1.4.0", std::nullopt, std::nullopt, std::nullopt}));
  // Read from the file as well, since meta() alone would not show that the facts were saved.
  const auto saved = parseJson(readFile(metaFile_)).at("Weather");
  EXPECT_EQ(saved.at("registryName"), "io.github.acme/weather");
  EXPECT_EQ(saved.at("installedVersion"), "1.4.0");

  // The list reloaded: the pane now says Installed and offers nothing more; the typed values
  // stay; the new server is being harvested.
  EXPECT_TRUE(model_->isInstalled());
  EXPECT_FALSE(model_->canInstall());
  EXPECT_FALSE(model_->showsInstallFields());
  // The form keeps the text as typed, spaces included; only the stored value was trimmed to
  // "Oslo".
  EXPECT_EQ(model_->value("CITY"), " Oslo ");
  // The harvest runs on a worker, so its list is read only after this.
  settle();
  EXPECT_THAT(harvested_, ElementsAre("Weather"));
}

// An install overwrites the facts the registry entry supplies and leaves the others alone: the
// author changes from "someone else" to "linear", while latestVersion and variantNote stay as they
// were.
TEST_F(RegistryInstallModelTest, InstallsARemoteWithItsHeadersAndKeepsTheCatalogsOtherFacts) {
  {
    // The catalog as the application left it before the install.
    writeFile(metaFile_,
              R"({"Linear": {"latestVersion": "3.0.0", "variantNote": "Also as a package",
                                        "author": "someone else"}})");
    // The catalog is made again so that it reads the file just written, and then the model,
    // because the one from SetUp was given the earlier catalog.
    makeCatalog();
    model_ = std::make_unique<RegistryInstallModel>(*manager_, vault_, *catalog_);
  }
  model_->setServer(remoteServer(
      {installEnv("Authorization", true, true), installEnv("X-Team", false, false, "core")}));
  model_->setValue("Authorization", "Bearer lin_123");
  ASSERT_TRUE(model_->install());
  // A remote's values go under "headers" instead of "env". The secret header becomes a reference
  // to the vault, and the optional one takes its default, "core".
  EXPECT_EQ(entry("Linear"), parseJson(R"({"url": "https://mcp.linear.app/sse",
    "headers": {"Authorization": "${vault:Authorization}", "X-Team": "core"}})"));
  EXPECT_THAT(readFile(config_), Not(HasSubstr("lin_123")));
  EXPECT_EQ(keychain_.value("Authorization", VaultKeychain::Sync::local), "Bearer lin_123");
  const auto meta = catalog_->meta("Linear");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->registryName, "com.linear/mcp");
  EXPECT_EQ(meta->author, "linear");
  EXPECT_EQ(meta->iconURL, std::nullopt);
  EXPECT_EQ(meta->installedVersion, "2.0.1");
  EXPECT_EQ(meta->latestVersion, "3.0.0");
  EXPECT_EQ(meta->variantNote, "Also as a package");
  EXPECT_TRUE(model_->isInstalled());
  EXPECT_FALSE(model_->showsRemoteWarning());
}

// There are two outcomes. A default that holds a reference counts as no default, so the optional
// X-Team vanishes from the entry and the required X-Org blocks the install without an error. A
// typed reference blocks it with an error that names the field, and typing a plain value clears
// that again.
TEST_F(RegistryInstallModelTest, NothingFromTheRegistryOrThisFormReadsTheEnvironment) {
  // A sample that reads a variable is no value: optional, it is left out; required, it is asked.
  model_->setServer(remoteServer({installEnv("X-Team", false, false, "${env:TEAM}"),
                                  installEnv("X-Org", true, false, "org-${env:ORG}")}));
  EXPECT_FALSE(model_->canInstall());
  EXPECT_EQ(model_->errorText(), std::nullopt);
  // Typed, it is not taken either, and the form says why.
  model_->setValue("X-Org", "${env:HOME}");
  EXPECT_FALSE(model_->canInstall());
  EXPECT_EQ(model_->errorText(),
            "\u201CX-Org\u201D can't read an environment variable here \u2014 add the server by "
            "hand to use one.");
  EXPECT_FALSE(model_->install());
  model_->setValue("X-Org", "acme");
  EXPECT_EQ(model_->errorText(), std::nullopt);
  ASSERT_TRUE(model_->install());
  EXPECT_EQ(entry("Linear"),
            parseJson(R"({"url": "https://mcp.linear.app/sse", "headers": {"X-Org": "acme"}})"));
  EXPECT_THAT(readFile(config_), Not(HasSubstr("${env:")));
}

// A client's own forms count as much as the store's, in a sample, a typed value, the package's
// arguments and the remote's address.
TEST_F(RegistryInstallModelTest, EveryFormOfAReferenceIsRefusedWhereverTheRegistryPutsIt) {
  // The forms are a bare variable, one with a fallback, the store's own "env:" form, and a
  // reference inside a longer text. The last shows that the whole value is searched, not only its
  // start.
  for (const auto* form : {"${TEAM}", "${TEAM:-core}", "${env:TEAM}", "x-${TEAM}"}) {
    SCOPED_TRACE(form);
    model_->setServer(remoteServer({installEnv("X-Team", true, false, form)}));
    EXPECT_FALSE(model_->canInstall()) << "a sample that reads a variable is no value";
    model_->setValue("X-Team", form);
    EXPECT_FALSE(model_->canInstall());
    EXPECT_THAT(model_->errorText().value_or(""), HasSubstr("can't read an environment variable"));
    // The next round uses the same registry id, which keeps typed values. Without this the
    // leftover text, and not the new sample, would be what blocks the install.
    model_->setValue("X-Team", "");
  }

  // Here the reference sits where the form has no field, so no typing can replace it. The message
  // therefore names the variable and blocks the server as a whole. Only the name is given:
  // "${PORT:-8080}" is reported as PORT, without its fallback.
  auto withArgs = localServer({});
  withArgs.package->args.push_back("--key=${API_KEY}");
  auto withUrl = remoteServer({});
  withUrl.remote->url = "http://127.0.0.1:${PORT:-8080}/mcp";
  for (const auto& [server, variable] :
       {std::pair{withArgs, "API_KEY"}, std::pair{withUrl, "PORT"}}) {
    SCOPED_TRACE(variable);
    model_->setServer(server);
    EXPECT_FALSE(model_->canInstall());
    EXPECT_EQ(model_->errorText(), "This server reads the environment variable " +
                                       std::string(variable) +
                                       " \u2014 add the server by hand to use one.");
    EXPECT_FALSE(model_->install());
  }
  EXPECT_FALSE(std::filesystem::exists(config_) &&
               readFile(config_).find("${") != std::string::npos);
}

// Typed text belongs to the registry entry and not to one version of it: it survives 1.5.0 of the
// same server, but is dropped for another one, even though that asks for a variable of the same
// name.
TEST_F(RegistryInstallModelTest, AnotherServerStartsWithNothingTyped) {
  model_->setServer(localServer({installEnv("CITY", true, false)}));
  model_->setValue("CITY", "Oslo");
  RegistryServer newer = localServer({installEnv("CITY", true, false)});
  newer.version = "1.5.0";
  model_->setServer(newer);  // the same server again, after a reload
  EXPECT_EQ(model_->value("CITY"), "Oslo");

  RegistryServer other = localServer({installEnv("CITY", true, false)});
  other.name = other.id = "io.github.other/weather";
  other.title = "Other Weather";
  model_->setServer(other);
  EXPECT_EQ(model_->value("CITY"), "");
  EXPECT_FALSE(model_->canInstall());
}

// The store is keyed by title, so installing over an equal one would replace the user's own
// server; install() refuses instead. The comparison is exact here: "linear" does not block
// "Linear", whereas the Discover screen's installed mark ignores case.
TEST_F(RegistryInstallModelTest, AServerOfTheSameTitleCountsAsInstalled) {
  // A server the user added by hand, under the title the registry gives another one.
  writeConfig(R"({"mcpServers": {"Linear": {"command": "node", "args": ["linear.js"]}}})");
  load();
  model_->setServer(remoteServer({installEnv("Authorization", true, true)}));
  model_->setValue("Authorization", "t");
  EXPECT_TRUE(model_->isInstalled());
  EXPECT_FALSE(model_->canInstall());
  EXPECT_FALSE(model_->showsRemoteWarning());
  EXPECT_FALSE(model_->showsInstallFields());
  EXPECT_FALSE(model_->install());

  // Only the exact title counts.
  writeConfig(R"({"mcpServers": {"linear": {"command": "node", "args": ["linear.js"]}}})");
  load();
  EXPECT_FALSE(model_->isInstalled());
  // setServer() was not called again, so the header typed earlier still counts and only the
  // changed store makes the install possible.
  EXPECT_TRUE(model_->canInstall());
}

// The secret has to reach the keyring before anything else is written. When that fails, the store
// file is byte for byte the same, the catalog has no entry, and the typed value stays in the form,
// so the user can simply try again.
TEST_F(RegistryInstallModelTest, ASecretTheVaultRefusesStopsTheInstall) {
  const auto before = readFile(config_);
  model_->setServer(
      localServer({installEnv("API_KEY", true, true), installEnv("CITY", true, false)}));
  model_->setValue("API_KEY", "sk-1");
  model_->setValue("CITY", "Oslo");
  secrets_.failWrites(VaultKeychain::Sync::local);
  // Only checked for being above zero, as the number of notifications is not part of the contract.
  // The observer refers to this local and the model outlives the test body, so it is removed as
  // soon as the count is no longer needed.
  int told = 0;
  const auto token = model_->addObserver([&] { ++told; });
  EXPECT_FALSE(model_->install());
  model_->removeObserver(token);
  EXPECT_GT(told, 0);
  EXPECT_EQ(model_->errorText(), "Couldn't store secret \u201CAPI_KEY\u201D in the Vault.");
  EXPECT_EQ(readFile(config_), before);
  EXPECT_EQ(catalog_->meta("Weather"), std::nullopt);
  EXPECT_EQ(model_->value("API_KEY"), "sk-1");
  EXPECT_TRUE(model_->canInstall());
  // Another server leaves the red line behind.
  model_->setServer(remoteServer({}));
  EXPECT_EQ(model_->errorText(), std::nullopt);
}

TEST_F(RegistryInstallModelTest, ATitleThatCannotNameAServerCannotBeInstalled) {
  // The length is given for the fourth title because the literal would otherwise end at its NUL
  // character and the title would be plain "a".
  const std::string titles[] = {".", "..", "../x", "a/b", std::string("a\0b", 3), "a\nb"};
  for (const auto& title : titles) {
    SCOPED_TRACE(title);
    RegistryServer server = localServer({});
    server.title = title;
    model_->setServer(server);
    EXPECT_FALSE(model_->canInstall());
    // The title is repeated whole in the message, control characters included.
    EXPECT_EQ(model_->errorText(), "\u201C" + title + "\u201D can't be used as a server name.");
    EXPECT_FALSE(model_->install());
  }
  // No title at all: nothing to install under, and nothing to say.
  RegistryServer untitled = localServer({});
  untitled.title = "";
  model_->setServer(untitled);
  EXPECT_FALSE(model_->canInstall());
  EXPECT_EQ(model_->errorText(), std::nullopt);
  EXPECT_THAT(names(), ElementsAre("files"));
}

// The address is passed on unchanged if it begins with http or https. Other schemes give nothing,
// and neither does an address without one: "github.com/acme/weather" is not completed.
TEST_F(RegistryInstallModelTest, OnlyAWebAddressOpensAsTheRepository) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"https://github.com/acme/weather", "https://github.com/acme/weather"},
      {"http://example.com/src", "http://example.com/src"},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"github.com/acme/weather", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [given, shown] : cases) {
    RegistryServer server = localServer({});
    server.repositoryURL = given;
    model_->setServer(server);
    EXPECT_EQ(model_->repositoryURL(), shown) << given.value_or("(none)");
  }
}

TEST_F(RegistryInstallModelTest, HeaderAndDetailsNameTheRegistryEntry) {
  model_->setServer(localServer({}));
  EXPECT_EQ(model_->fallbackSymbol(), "shippingbox.fill");
  EXPECT_EQ(model_->subtitle(), "from acme");
  EXPECT_FALSE(model_->showsRemoteTag());
  EXPECT_EQ(model_->detailsLine(), "io.github.acme/weather \u00B7 v1.4.0");
  // No fields does not mean no install: with nothing required, the button is available straight
  // away.
  EXPECT_FALSE(model_->showsInstallFields());  // nothing to ask for
  EXPECT_TRUE(model_->canInstall());
  model_->setServer(remoteServer({}));
  EXPECT_EQ(model_->fallbackSymbol(), "cloud.fill");
  EXPECT_TRUE(model_->showsRemoteTag());
  EXPECT_EQ(model_->installSymbol(), "cloud.fill");
}

// The model follows the vault by itself: no setServer() comes between adding the secret and the
// field turning to reuse. Its observers are told as well, so a form already open can enable its
// button.
TEST_F(RegistryInstallModelTest, ASecretAddedElsewhereIsReusedAtOnce) {
  model_->setServer(localServer({installEnv("API_KEY", true, true)}));
  int told = 0;
  const auto token = model_->addObserver([&] { ++told; });
  EXPECT_FALSE(model_->canInstall());
  ASSERT_TRUE(vault_.addSecret("API_KEY", "from the vault screen", ""));
  model_->removeObserver(token);
  EXPECT_GT(told, 0);
  EXPECT_TRUE(model_->fields().front().reusesVault);
  EXPECT_TRUE(model_->canInstall());
}

}  // namespace
}  // namespace varno::testing

namespace varno::testing {
namespace {

// The vault switch decides where every form puts a typed secret: into the keyring, the entry
// referring to it, while the vault is on; into the entry as typed while it is off, the keyring
// untouched and the form naming what it keeps in plain text. A secret only the keyring holds
// cannot be reused while the vault is off.
enum class TypingForm {
  installRemote,
  installLocal,
  // Types nothing and relies on the GITHUB_TOKEN that SetUp stored, so it is the one form whose
  // result depends on the vault being readable.
  installReuse,
  addServerRemote,
  addServerLocal
};

// A row gives the form, the position of the switch and the three places to look at afterwards: the
// entry, the keyring and the form's text. The stored value also tells whether the install should
// succeed at all.
struct TypedSecretCase {
  const char* label;
  TypingForm form;
  bool vaultOn;
  const char* server;
  const char* field;                  // the header or variable
  std::optional<std::string> stored;  // its value in the entry; nullopt: nothing installed
  std::size_t keyringItems;           // GITHUB_TOKEN is there from the start
  const char* formText;               // what the form says of it
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing row, where
// it would otherwise dump the bytes of the struct. The rows get only numbers as names, so the
// label is what identifies them.
void PrintTo(const TypedSecretCase& c, std::ostream* out) { *out << c.label; }

class TypedSecretHomeTest : public RegistryInstallModelTest,
                            public ::testing::WithParamInterface<TypedSecretCase> {};

TEST_P(TypedSecretHomeTest, TheVaultSwitchDecidesWhereTheFormPutsIt) {
  const TypedSecretCase& c = GetParam();
  // Switched off after SetUp has built the model and stored the token, so the model has to follow
  // the switch as it stands now and not as it was at construction.
  if (!c.vaultOn) feature_.setEnabled(false);
  std::string formText;
  switch (c.form) {
    case TypingForm::installRemote:
    case TypingForm::installLocal:
    case TypingForm::installReuse: {
      auto field = installEnv(c.field, true, true);
      model_->setServer(c.form == TypingForm::installRemote ? remoteServer({field})
                                                            : localServer({field}));
      // Needs both: a secret of that name in the keyring and the vault switched on. With the vault
      // off the same token is still stored but is not offered.
      EXPECT_EQ(model_->fields().front().reusesVault,
                c.form == TypingForm::installReuse && c.vaultOn);
      if (c.form != TypingForm::installReuse) model_->setValue(c.field, "Bearer tok");
      // With nothing typed and the vault off, the required token has no value, so the row without
      // a stored value expects both the button and install() to refuse.
      EXPECT_EQ(model_->canInstall(), c.stored.has_value());
      EXPECT_EQ(model_->install(), c.stored.has_value());
      formText = model_->footnote();
      if (c.form == TypingForm::installRemote) {
        // Only a remote install shows this warning, and it has to name the same place for the
        // secret as the footnote does.
        EXPECT_THAT(model_->warningMessage(),
                    HasSubstr(c.vaultOn ? "stored in your Vault" : "stays in router_config.json"));
      }
      break;
    }
    case TypingForm::addServerRemote:
    case TypingForm::addServerLocal: {
      AddServerModel form(*manager_, vault_);
      form.name = c.server;
      if (c.form == TypingForm::addServerRemote) {
        form.mode = AddServerModel::Mode::remote;
        form.url = "https://notes.example.com/mcp";
      } else {
        form.command = "npx";
      }
      const std::string id = form.addRow().id;
      form.setRowName(id, c.field);
      form.setRowValue(id, "Bearer tok");
      // Nothing here marks the row as secret; the form decides that from what was entered. If it
      // did not, the checks below would say nothing about secrets, so the test stops.
      ASSERT_TRUE(form.fields.front().isSecret);
      // Taken before add(), while the form still holds the row it describes.
      formText = form.footerHint();
      EXPECT_TRUE(form.add());
      break;
    }
  }
  EXPECT_THAT(formText, HasSubstr(c.formText));
  // The token from SetUp is one item. A typed secret makes it two with the vault on and leaves it
  // at one with the vault off, so a secret kept in the entry is not also left in the keyring.
  EXPECT_EQ(secrets_.count(), c.keyringItems);
  const AnyCodable servers = parseJson(readFile(config_)).at("mcpServers");
  if (c.stored) {
    ASSERT_TRUE(servers.contains(c.server));
    const AnyCodable& stored = servers.at(c.server);
    // An entry with an address keeps its values under "headers" and one with a command under
    // "env", so the entry itself tells where to look.
    EXPECT_EQ(stored.at(stored.contains("url") ? "headers" : "env").at(c.field), *c.stored);
  } else {
    EXPECT_FALSE(servers.contains(c.server));
  }
}

// The texts need only occur within what the form says, so some rows give just the beginning. Rows
// with the vault on expect a "${vault:...}" reference, and rows with it off the typed "Bearer
// tok", except for reuse with the vault off, which installs nothing.
INSTANTIATE_TEST_SUITE_P(
    FormsAndSwitch, TypedSecretHomeTest,
    ::testing::Values(
        TypedSecretCase{"install remote, vault on", TypingForm::installRemote, true, "Linear",
                        "Authorization", "${vault:Authorization}", 2,
                        "Secrets are stored in your Vault"},
        TypedSecretCase{"install remote, vault off", TypingForm::installRemote, false, "Linear",
                        "Authorization", "Bearer tok", 1,
                        "The Vault is off: Authorization stays in router_config.json as typed. "
                        "Turn the Vault on in Settings to keep secrets in your system keyring."},
        TypedSecretCase{"install local, vault on", TypingForm::installLocal, true, "Weather",
                        "API_KEY", "${vault:API_KEY}", 2, "Secrets are stored in your Vault"},
        TypedSecretCase{"install local, vault off", TypingForm::installLocal, false, "Weather",
                        "API_KEY", "Bearer tok", 1,
                        "The Vault is off: API_KEY stays in router_config.json as typed."},
        TypedSecretCase{"reuse the keyring's secret, vault on", TypingForm::installReuse, true,
                        "Weather", "GITHUB_TOKEN", "${vault:GITHUB_TOKEN}", 1,
                        "Secrets are stored in your Vault"},
        TypedSecretCase{"reuse the keyring's secret, vault off", TypingForm::installReuse, false,
                        "Weather", "GITHUB_TOKEN", std::nullopt, 1,
                        "The Vault is off: GITHUB_TOKEN stays"},
        TypedSecretCase{"add-server remote, vault on", TypingForm::addServerRemote, true, "notes",
                        "Authorization", "${vault:Authorization}", 2,
                        "Secret headers are stored in your Vault."},
        TypedSecretCase{"add-server remote, vault off", TypingForm::addServerRemote, false, "notes",
                        "Authorization", "Bearer tok", 1,
                        "The Vault is off: Authorization stays in router_config.json as typed. "
                        "Turn the Vault on in Settings to keep secrets in your system keyring."},
        TypedSecretCase{"add-server local, vault off", TypingForm::addServerLocal, false, "notes",
                        "API_KEY", "Bearer tok", 1,
                        "The Vault is off: API_KEY stays in router_config.json as typed."}));

// The add-secret sheet stores nothing while the vault is off, and says why.
TEST_F(RegistryInstallModelTest, TheAddSecretSheetStoresNothingWhileTheVaultIsOff) {
  // SetUp switched the vault on and stored one item, so a count of 1 below means that the refused
  // add() wrote nothing.
  feature_.setEnabled(false);
  AddSecretModel sheet(vault_);
  sheet.name = "NEW_KEY";
  sheet.value = "v";
  EXPECT_FALSE(sheet.canAdd());
  EXPECT_EQ(sheet.warning(),
            "The Vault is off. Turn it on in Settings to store secrets in your system keyring.");
  EXPECT_FALSE(sheet.add());
  EXPECT_EQ(secrets_.count(), 1U);
  // The same sheet is used again without retyping: it follows the switch while open and has kept
  // its name and value, so this add() succeeds and makes the second item.
  feature_.setEnabled(true);
  EXPECT_TRUE(sheet.add());
  EXPECT_EQ(secrets_.count(), 2U);
}

}  // namespace
}  // namespace varno::testing
