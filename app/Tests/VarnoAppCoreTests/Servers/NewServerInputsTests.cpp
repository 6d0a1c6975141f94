/*
 * Checks the two steps a new server's form depends on: judging the name, and storing the secrets
 * typed with it. Name checks are table-driven: nameProblem classifies a name against the listed
 * servers, and nameProblemText turns that class and the name into the line shown, or nothing. The
 * secret tests run storeSecrets through a real VaultManager and VaultKeychain over an in-memory
 * store, then read the keychain back to see what was kept when one write is refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "Managers/Vault/InMemorySecretStore.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "ViewModels/Servers/NewServerInputs.hpp"

namespace varno {
namespace {

using newServerInputs::NameProblem;

TEST(NewServerName, ProblemsAndTheirLines) {
  std::vector<MCPServer> servers(1);
  servers[0].name = "foo";
  // One row drives both functions: the expected problem is checked first, then the text made from
  // the problem that was actually returned.
  struct Case {
    std::string name;
    NameProblem problem;
    std::optional<std::string> text;
  };
  // A name with a NUL inside is built with an explicit length, since a plain literal would end at
  // the NUL and test just "a". A name of 201 characters is refused. Both come back whole in the
  // message. Two underscores in a row get a longer text than other unusable names although the
  // problem is the same, so the text function has to look at the name too.
  const Case cases[] = {
      {"", NameProblem::empty, std::nullopt},
      {"bar", NameProblem::none, std::nullopt},
      {"Foo", NameProblem::none, std::nullopt},  // the check is case-sensitive
      {"foo", NameProblem::taken, "A server named \u201Cfoo\u201D already exists."},
      {".", NameProblem::unusable, "\u201C.\u201D can't be used as a server name."},
      {"..", NameProblem::unusable, "\u201C..\u201D can't be used as a server name."},
      {"../x", NameProblem::unusable, "\u201C../x\u201D can't be used as a server name."},
      {"a/b", NameProblem::unusable, "\u201Ca/b\u201D can't be used as a server name."},
      {"a\nb", NameProblem::unusable, "\u201Ca\nb\u201D can't be used as a server name."},
      {"a\rb", NameProblem::unusable, "\u201Ca\rb\u201D can't be used as a server name."},
      {std::string("a\0b", 3), NameProblem::unusable,
       "\u201C" + std::string("a\0b", 3) + "\u201D can't be used as a server name."},
      {std::string(201, 'x'), NameProblem::unusable,
       "\u201C" + std::string(201, 'x') + "\u201D can't be used as a server name."},
      {"my server (2)", NameProblem::none, std::nullopt},
      // Agents call "<server>__<tool>": a name holding "__" reads as another server's tools.
      {"my__echo", NameProblem::unusable,
       "\u201Cmy__echo\u201D can't be used as a server name: agents reach its tools as "
       "\u201C<server>__<tool>\u201D, so it can't hold \u201C__\u201D."},
      {"__", NameProblem::unusable,
       "\u201C__\u201D can't be used as a server name: agents reach its tools as "
       "\u201C<server>__<tool>\u201D, so it can't hold \u201C__\u201D."},
      {"my_echo_", NameProblem::none, std::nullopt},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", NameProblem::none, std::nullopt},
  };
  // Anything that could steer the terminal a name is printed in, or reorder the line around it.
  for (const std::string name : {"\x1B]0;owned\x07", "\x1B[2J", "bell\x07", "tab\tname", "del\x7F",
                                 "\xC2\x9B"
                                 "2J",
                                 "next\xC2\x85line",
                                 "evil\xE2\x80\xAE"
                                 "txt.exe",
                                 "\xE2\x80\xAA"
                                 "x",
                                 "x\xE2\x81\xA6", "x\xE2\x81\xA9", "lone\x9B"}) {
    // The "2J" above stands in a literal of its own because a \x escape swallows the hex digits
    // that follow it, and the 2 would be taken into the byte.
    SCOPED_TRACE(name);
    EXPECT_EQ(newServerInputs::nameProblem(name, servers), NameProblem::unusable);
    EXPECT_EQ(newServerInputs::nameProblemText(NameProblem::unusable, name),
              "\u201C" + name + "\u201D can't be used as a server name.");
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NameProblem problem = newServerInputs::nameProblem(c.name, servers);
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(newServerInputs::nameProblemText(problem, c.name), c.text);
  }
}

// Each member is built on the one before it, so their order of declaration matters: defaults, then
// feature, keychain and manager.
class SecretsIntoVault : public ::testing::Test {
 protected:
  // The members already exist when this body runs, so the feature is switched on after the
  // keychain and the manager were made.
  SecretsIntoVault() { defaults_.setBoolean(VaultFeature::enabledKey, true); }

  // Looks in the local keychain alone and returns nothing when it has no such record, which keeps
  // a missing secret apart from one with an empty comment.
  std::optional<std::string> comment(const std::string& name) {
    for (const auto& record : keychain_.list(VaultKeychain::Sync::local)) {
      if (record.account == name) return record.comment;
    }
    return std::nullopt;
  }

  InMemoryUserDefaults defaults_;
  InMemorySecretStore store_;
  VaultFeature feature_{defaults_};
  VaultKeychain keychain_{store_, feature_};
  VaultManager vault_{keychain_};
};

TEST_F(SecretsIntoVault, StoresEachOnThisComputerDescribedByItsServer) {
  // An older TOKEN is put in behind the manager's back and then loaded, so the store below has to
  // replace both its value and its comment.
  keychain_.set("TOKEN", "old", "Used by before", VaultKeychain::Sync::local);
  vault_.load();
  const auto failure = newServerInputs::storeSecrets(
      vault_, {{"API_KEY", " spaced value "}, {"TOKEN", "new"}}, "My Server");
  EXPECT_EQ(failure, std::nullopt);
  // The blanks around the value survive: secrets are stored exactly as given.
  EXPECT_EQ(keychain_.value("API_KEY", VaultKeychain::Sync::local), " spaced value ");
  EXPECT_EQ(keychain_.value("TOKEN", VaultKeychain::Sync::local), "new");
  EXPECT_EQ(comment("API_KEY"), "Used by My Server");
  EXPECT_EQ(comment("TOKEN"), "Used by My Server");
  // Nothing went to the synchronised keyring, and the list shows both at once.
  EXPECT_EQ(keychain_.list(VaultKeychain::Sync::synced).size(), 0u);
  // No second load is needed, as storing through the manager updates its own list.
  EXPECT_TRUE(vault_.exists("API_KEY"));
  EXPECT_EQ(newServerInputs::vaultReference("API_KEY"), "${vault:API_KEY}");
}

TEST_F(SecretsIntoVault, StopsAtTheFirstRefusedSecretAndKeepsTheOnesBefore) {
  // A name of white space only cannot be an item; the one after it is not tried.
  EXPECT_EQ(newServerInputs::storeSecrets(vault_, {{"A", "1"}, {" \n", "2"}, {"C", "3"}}, "s"),
            "Couldn't store secret \u201C \n\u201D in the Vault.");
  // There is no rollback: "A" was written before the refusal and stays, while "C" was never
  // reached.
  EXPECT_EQ(keychain_.value("A", VaultKeychain::Sync::local), "1");
  EXPECT_FALSE(keychain_.exists("C"));

  // Now the store itself refuses the write although the name is fine. The caller gets the same
  // sentence as for a bad name.
  store_.failWrites(SecretForm::local);
  EXPECT_EQ(newServerInputs::storeSecrets(vault_, {{"D", "4"}}, "s"),
            "Couldn't store secret \u201CD\u201D in the Vault.");
  EXPECT_FALSE(keychain_.exists("D"));
}

}  // namespace
}  // namespace varno
