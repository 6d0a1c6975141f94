#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Managers/Onboarding/ImportedSecrets.hpp"
#include "Managers/Onboarding/LiveOnboardingWork.hpp"
#include "Managers/Onboarding/OnboardingModel.hpp"
#include "Onboarding/OnboardingFakes.hpp"
#include "ViewModels/Onboarding/FinishStepModel.hpp"
#include "ViewModels/Onboarding/ReviewStepModel.hpp"
#include "Wiring/WiringFixture.hpp"

namespace varno {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A vault in memory that refuses the names it is told to.
struct FakeSecretVault final : SecretVault {
  std::map<std::string, std::string> values;
  std::map<std::string, std::string> descriptions;
  std::set<std::string> refused;

  bool exists(const std::string& name) const override { return values.count(name) > 0; }
  std::optional<std::string> value(const std::string& name) const override {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  bool store(const std::string& name, const std::string& value,
             const std::string& description) override {
    if (refused.count(name)) return false;
    values[name] = value;
    descriptions[name] = description;
    return true;
  }
};

// The onboarding model over a real wiring manager in a temporary home, its clients importing
// with the vault stand-in.
class OnboardingSecretsTest : public testing::WiringTest {
 protected:
  void SetUp() override {
    WiringTest::SetUp();
    write(home_ / ".cursor/mcp.json", R"({"mcpServers": {
      "a-svc": {"command": "npx", "env": {"SERVICE_API_KEY": "sk-live-1", "REGION": "eu"}},
      "b-other": {"command": "npx", "env": {"SERVICE_API_KEY": "sk-live-2"}},
      "c-same": {"command": "npx", "env": {"SERVICE_API_KEY": "sk-live-1"}},
      "gh": {"command": "gh-mcp", "env": {"GITHUB_TOKEN": "new"}},
      "ref": {"command": "r", "env": {"API_TOKEN": "${vault:MINE}"}},
      "remote": {"url": "https://r.example/mcp", "headers": {"Authorization": "Bearer sk-r",
                                                             "X-Team": "core"}},
      "bad": {"command": "b", "env": {"BAD_TOKEN": "plain"}}}})");
    vault_.values["GITHUB_TOKEN"] = "old";
    vault_.refused = {"BAD_TOKEN"};
  }

  // Runs the import of Cursor with the vault switch as given; the store's servers after it.
  AnyCodable importCursor(bool vaultOn) {
    defaults_.setBoolean(VaultFeature::enabledKey, vaultOn);
    LiveOnboardingClients clients(*manager_, &vault_, [this] { return feature_.isEnabled(); });
    model_.emplace(OnboardingModel::Services{snapshot_, clients, content_, feature_, {}});
    model_->setSelectedAgentIDs({"Cursor"});
    model_->runIngest();
    EXPECT_TRUE(model_->phase().is(OnboardingModel::Phase::Kind::done))
        << model_->phase().message();
    return parseJson(read(home_ / ".agent/router_config.json"))["mcpServers"];
  }

  FakeSecretVault vault_;
  VaultFeature feature_{defaults_};
  testing::FakeOnboardingSnapshot snapshot_;
  testing::FakeOnboardingContent content_;
  std::optional<OnboardingModel> model_;
};

TEST_F(OnboardingSecretsTest, WithTheVaultOnImportedSecretsGoIntoItAndTheEntriesReferToThem) {
  const auto servers = importCursor(true);

  EXPECT_EQ(servers["a-svc"]["env"],
            parseJson(R"({"SERVICE_API_KEY": "${vault:SERVICE_API_KEY}", "REGION": "eu"})"));
  // Another value under a taken name gets the next free name; an equal value reuses it.
  EXPECT_EQ(servers["b-other"]["env"]["SERVICE_API_KEY"], "${vault:SERVICE_API_KEY_2}");
  EXPECT_EQ(servers["c-same"]["env"]["SERVICE_API_KEY"], "${vault:SERVICE_API_KEY}");
  EXPECT_EQ(vault_.values["SERVICE_API_KEY"], "sk-live-1");
  EXPECT_EQ(vault_.values["SERVICE_API_KEY_2"], "sk-live-2");
  EXPECT_EQ(vault_.descriptions["SERVICE_API_KEY"], "Used by a-svc");
  // A secret the vault held already is never written over.
  EXPECT_EQ(vault_.values["GITHUB_TOKEN"], "old");
  EXPECT_EQ(vault_.values["GITHUB_TOKEN_2"], "new");
  EXPECT_EQ(servers["gh"]["env"]["GITHUB_TOKEN"], "${vault:GITHUB_TOKEN_2}");
  // A reference stays as it is; a remote server's secret header goes in too.
  EXPECT_EQ(servers["ref"]["env"]["API_TOKEN"], "${vault:MINE}");
  EXPECT_EQ(servers["remote"]["headers"],
            parseJson(R"({"Authorization": "${vault:Authorization}", "X-Team": "core"})"));
  EXPECT_EQ(vault_.values["Authorization"], "Bearer sk-r");

  // A value the vault refuses stays in the store, and the finish step says so.
  EXPECT_EQ(servers["bad"]["env"]["BAD_TOKEN"], "plain");
  ManualDispatcher dispatcher;
  const FinishStepModel finish(*model_, dispatcher);
  EXPECT_THAT(finish.notesMessage(), HasSubstr("kept in the config file: bad (BAD_TOKEN)"));
  EXPECT_THAT(read(home_ / ".agent/router_config.json"), Not(HasSubstr("sk-live")));
}

// With the vault chosen, the review says which values the import will move into the keyring and
// the finish step which ones it moved, under which names; with it off, neither speaks of it.
TEST_F(OnboardingSecretsTest, TheReviewAndFinishStepsSayWhichValuesGoToTheKeyring) {
  ManualDispatcher dispatcher;
  for (const bool vaultOn : {true, false}) {
    SCOPED_TRACE(vaultOn ? "vault on" : "vault off");
    write(home_ / ".agent/router_config.json", R"({"mcpServers": {"c-same": {"command": "x"}}})");
    LiveOnboardingClients clients(*manager_, &vault_, [this] { return feature_.isEnabled(); });
    OnboardingModel model(OnboardingModel::Services{snapshot_, clients, content_, feature_, {}},
                          rawValue(OnboardingStep::consent));
    model.setSelectedAgentIDs({"Cursor"});
    model.setEnableVault(vaultOn);
    model.commitVaultChoice();
    model.advance();
    ASSERT_EQ(model.step(), OnboardingStep::review);
    const ReviewStepModel review(model, dispatcher);
    const auto cards = review.summaryCards();
    const bool keyringCard = cards.back().symbol == "key.fill";
    EXPECT_EQ(keyringCard, vaultOn);
    if (vaultOn) {
      // c-same is in the store already, so nothing of it moves; ref refers to the vault.
      EXPECT_EQ(cards.back().title, "5 secrets");
      EXPECT_EQ(cards.back().detail,
                "Moved from the servers' settings into your system keyring: a-svc "
                "(SERVICE_API_KEY), b-other (SERVICE_API_KEY), bad (BAD_TOKEN), gh (GITHUB_TOKEN), "
                "remote (Authorization).");
    }

    model.runIngest();
    ASSERT_TRUE(model.phase().is(OnboardingModel::Phase::Kind::done)) << model.phase().message();
    const FinishStepModel finish(model, dispatcher);
    EXPECT_EQ(finish.showsMovedSecrets(), vaultOn);
    if (vaultOn) {
      EXPECT_EQ(finish.movedMessage(),
                "\u2022  a-svc: SERVICE_API_KEY\n"
                "\u2022  b-other: SERVICE_API_KEY (stored as SERVICE_API_KEY_2)\n"
                "\u2022  gh: GITHUB_TOKEN (stored as GITHUB_TOKEN_2)\n"
                "\u2022  remote: Authorization\n"
                "The servers' entries in router_config.json refer to the Vault instead.");
    }
    vault_.values = {{"GITHUB_TOKEN", "old"}};
  }
}

// Which imported values move into the vault is read from whole words of the name: a word that
// merely contains KEY, PAT or AUTH, or a name that is a path, a name, an address or a level,
// stays in the entry.
TEST(ImportedSecrets, MovesAValueOnlyWhenAWholeWordOfItsNameSaysSecret) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"OPENAI_API_KEY", true},
      {"GITHUB_TOKEN", true},
      {"GITHUB_PAT", true},
      {"CLIENT_SECRET", true},
      {"DB_PASSWORD", true},
      {"MYSQL_PASSWD", true},
      {"GOOGLE_APPLICATION_CREDENTIALS", true},
      {"AWS_CREDENTIAL", true},
      {"APIKEY", true},
      {"SERVICE_APIKEY", true},
      {"apiKey", true},
      {"OpenAIToken", true},
      {"x-api-key", true},
      {"private.key", true},
      {"PATH", false},
      {"PYTHONPATH", false},
      {"NODE_PATH", false},
      {"MANPATH", false},
      {"GIT_AUTHOR_NAME", false},
      {"GIT_AUTHOR_EMAIL", false},
      {"AUTH_URL", false},
      {"TOKEN_URL", false},
      {"API_KEY_PATH", false},
      {"SSH_KEY_FILE", false},
      {"KEYCLOAK_HOST", false},
      {"SECRET_PORT", false},
      {"TOKEN_DIR", false},
      {"CREDENTIALS_FOLDER", false},
      {"KEY_LEVEL", false},
      {"KEYBOARD_LAYOUT", false},
      {"MONKEY", false},
      {"PATTERN", false},
      {"SPATIAL_INDEX", false},
      {"OAUTH_CLIENT_ID", false},
      {"AUTHOR", false},
      {"LOG_LEVEL", false},
      {"", false},
  };
  for (const auto& [name, moves] : cases) {
    FakeSecretVault vault;
    ImportedSecrets secrets(vault);
    ServerImport::ImportedServer server;
    server.name = "svc";
    server.command = "run";
    server.env = {{name, "v1"}};
    secrets.moveIntoVault(server);
    EXPECT_EQ(server.env.at(name) == "${vault:" + name + "}", moves) << name;
    EXPECT_EQ(vault.values.count(name) == 1, moves) << name;
  }
}

// A remote server's headers: the authorization headers move, whatever their case; others stay.
TEST(ImportedSecrets, MovesTheAuthorizationHeaders) {
  FakeSecretVault vault;
  ImportedSecrets secrets(vault);
  ServerImport::ImportedServer server;
  server.name = "remote";
  server.url = "https://r.example/mcp";
  server.headers = {{"authorization", "Bearer a"},
                    {"Proxy-Authorization", "Basic b"},
                    {"X-Author", "me"},
                    {"X-Auth-Host", "h"}};
  secrets.moveIntoVault(server);
  EXPECT_EQ(server.headers, (std::map<std::string, std::string>{
                                {"authorization", "${vault:authorization}"},
                                {"Proxy-Authorization", "${vault:Proxy-Authorization}"},
                                {"X-Author", "me"},
                                {"X-Auth-Host", "h"}}));
}

TEST_F(OnboardingSecretsTest, WithTheVaultOffNothingChanges) {
  const auto servers = importCursor(false);
  EXPECT_EQ(servers["a-svc"]["env"]["SERVICE_API_KEY"], "sk-live-1");
  EXPECT_EQ(servers["remote"]["headers"]["Authorization"], "Bearer sk-r");
  EXPECT_EQ(vault_.values, (std::map<std::string, std::string>{{"GITHUB_TOKEN", "old"}}));
  EXPECT_THAT(model_->ingestReport()->warnings, ::testing::IsEmpty());
}

}  // namespace
}  // namespace varno
