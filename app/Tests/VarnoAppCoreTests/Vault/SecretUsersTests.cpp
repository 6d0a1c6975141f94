#include <gtest/gtest.h>

#include "Managers/Vault/InMemorySecretStore.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "Servers/ServerListFixture.hpp"
#include "ViewModels/Vault/VaultListModel.hpp"

namespace varno::testing {
namespace {

// The Vault's list over a real router_config.json: a secret's line names the servers that refer
// to it now, wherever the entry does (env, headers, url, arguments), never the description Varno
// wrote when it stored the secret for one server.
class SecretUsersTest : public ServerListTest {
 protected:
  void SetUp() override {
    ServerListTest::SetUp();
    vaultDefaults_.setBoolean("VarnoVaultEnabled", true);
    keychain_.set("GITHUB_TOKEN", "ghp", "Used by github", VaultKeychain::Sync::local);
    keychain_.set("NOTES_KEY", "n", "Work notes", VaultKeychain::Sync::local);
    keychain_.set("LONE", "l", "Used by gone-server", VaultKeychain::Sync::local);
    keychain_.set("PLAIN", "p", "", VaultKeychain::Sync::local);
    vaultManager_.load();
    list_ = std::make_unique<VaultListModel>(feature_, vaultManager_, keychain_,
                                             VaultListModel::Selection{}, nullptr);
    list_->setSecretUsers(
        [this](const std::string& secret) { return manager_->serversUsingSecret(secret); });
  }

  const VaultSecret& secret(const std::string& name) const {
    for (const auto& each : vaultManager_.secrets()) {
      if (each.name == name) return each;
    }
    throw std::runtime_error("no secret " + name);
  }

  InMemoryUserDefaults vaultDefaults_;
  InMemorySecretStore store_;
  VaultFeature feature_{vaultDefaults_};
  VaultKeychain keychain_{store_, feature_};
  VaultManager vaultManager_{keychain_};
  std::unique_ptr<VaultListModel> list_;
};

TEST_F(SecretUsersTest, ASecretsLineNamesTheServersThatUseItNow) {
  writeConfig(R"({"mcpServers": {
    "github": {"command": "gh-mcp", "env": {"GITHUB_TOKEN": "${vault:GITHUB_TOKEN}"}},
    "actions": {"url": "https://actions.example.com/mcp",
                "headers": {"Authorization": "Bearer ${vault:GITHUB_TOKEN}"}},
    "issues": {"url": "https://issues.example.com/mcp?key=${vault:GITHUB_TOKEN}"},
    "pages": {"command": "pages", "env": {"T": "x-${vault:GITHUB_TOKEN}-y"}, "disabled": true},
    "review": {"command": "review", "args": ["--token=${vault:GITHUB_TOKEN}"]},
    "wiki": {"command": "wiki", "env": {"A": "${vault:NOTES_KEY}", "B": "${vault:GITHUB_TOKEN}"}},
    "notes": {"command": "notes", "env": {"K": "${vault:NOTES_KEY}"}},
    "lookalike": {"command": "x", "env": {"K": "${vault:GITHUB_TOKEN_2}", "L": "GITHUB_TOKEN"}}}})");
  manager_->loadServers();
  const struct {
    const char* secret;
    std::optional<std::string> row;
    std::string card;
  } cases[] = {
      // Six servers use it: three named, the rest counted; the day-one description is gone.
      {"GITHUB_TOKEN", "Used by actions, github, issues and 3 more",
       "Used by actions, github, issues and 3 more"},
      // The user's own description stays, followed by who uses it.
      {"NOTES_KEY", "Work notes \u00b7 used by notes and wiki",
       "Work notes \u00b7 used by notes and wiki"},
      // Varno's words of a server that no longer uses it say nothing now.
      {"LONE", std::nullopt, "No description"},
      {"PLAIN", std::nullopt, "No description"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secret);
    EXPECT_EQ(list_->rowDescription(secret(c.secret)), c.row);
    EXPECT_EQ(list_->cardDescription(secret(c.secret)), c.card);
  }

  // The line follows the file: one server left, then none.
  int told = 0;
  list_->observers.add([&] { ++told; });
  writeConfig(R"({"mcpServers": {
    "notes": {"command": "notes", "env": {"K": "${vault:NOTES_KEY}"}}}})");
  manager_->loadServers();
  list_->secretUsersChanged();
  EXPECT_GT(told, 0);
  EXPECT_EQ(list_->rowDescription(secret("NOTES_KEY")), "Work notes \u00b7 used by notes");
  EXPECT_EQ(list_->rowDescription(secret("GITHUB_TOKEN")), std::nullopt);
}

TEST(SecretUsersText, NamesThreeAndCountsTheRest) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"a"}, "Used by a"},
      {{"a", "b"}, "Used by a and b"},
      {{"a", "b", "c"}, "Used by a, b and c"},
      {{"a", "b", "c", "d"}, "Used by a, b, c and d"},
      {{"a", "b", "c", "d", "e"}, "Used by a, b, c and 2 more"},
  };
  for (const auto& [servers, text] : cases) EXPECT_EQ(VaultListModel::usedByText(servers), text);
}

}  // namespace
}  // namespace varno::testing
