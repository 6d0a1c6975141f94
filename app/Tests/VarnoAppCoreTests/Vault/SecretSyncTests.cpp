/*
 * Checks how KeychainSecretSync carries secrets between the local and synced forms when sync is
 * switched, and how SecretSyncError describes those left behind. Each fixture test seeds an
 * in-memory store, flips sync through a helper that turns the thrown error into a list of names,
 * and then looks at the store, the saved flag or both. The vault feature and the sync share one
 * defaults object, while items are read from the store itself and so stay visible with the vault
 * off.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Managers/Vault/InMemorySecretStore.hpp"
#include "Sync/KeychainSecretSync.hpp"
#include "Sync/SecretSyncError.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno::testing {
namespace {

using Sync = VaultKeychain::Sync;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class KeychainSecretSyncTest : public TemporaryHomeTest {
 protected:
  KeychainSecretSyncTest() { feature_.setEnabled(true); }

  // Account, form, value and comment of every item, in the store's order.
  std::vector<std::tuple<std::string, SecretForm, std::string, std::string>> items() {
    std::vector<std::tuple<std::string, SecretForm, std::string, std::string>> found;
    const auto records = store_.list(SecretForm::any).value();
    for (const auto& record : records) {
      found.emplace_back(record.account, record.form,
                         store_.value(record.account, record.form).value_or("<none>"),
                         record.comment);
    }
    return found;
  }

  // The names the sync reports as not moved, or nothing when it finished.
  std::optional<std::vector<std::string>> setEnabled(bool enabled) {
    // Only SecretSyncError becomes a result; another exception escapes and fails the test.
    try {
      sync_.setEnabled(enabled);
      return std::nullopt;
    } catch (const SecretSyncError& error) {
      return error.names();
    }
  }

  // Later members hold on to earlier ones, so this order must stay: store and defaults, then
  // feature, keychain and sync.
  InMemorySecretStore store_;
  InMemoryUserDefaults defaults_;
  VaultFeature feature_{defaults_};
  VaultKeychain keychain_{store_, feature_};
  KeychainSecretSync sync_{keychain_, defaults_};
};

TEST_F(KeychainSecretSyncTest, MovesEachSecretToTheTargetFormAndBack) {
  ASSERT_TRUE(keychain_.set("A", "a-value", "a note", Sync::local));
  ASSERT_TRUE(keychain_.set("B", "b-local", "", Sync::local));
  // B now exists in both forms with different contents, which forces the move to choose one.
  ASSERT_TRUE(keychain_.set("B", "b-synced", "kept", Sync::synced));

  EXPECT_EQ(setEnabled(true), std::nullopt);
  // The synced B wins and b-local is dropped. B comes first because its synced item was there
  // before A's copy was made.
  EXPECT_THAT(items(), ElementsAre(std::tuple{"B", SecretForm::synced, "b-synced", "kept"},
                                   std::tuple{"A", SecretForm::synced, "a-value", "a note"}));
  EXPECT_EQ(defaults_.boolean(KeychainSecretSync::kEnabledKey), true);

  EXPECT_EQ(setEnabled(false), std::nullopt);
  // B comes back as b-synced: switching off moves the current synced value and doesn't restore the
  // earlier local one.
  EXPECT_THAT(items(),
              UnorderedElementsAre(std::tuple{"A", SecretForm::local, "a-value", "a note"},
                                   std::tuple{"B", SecretForm::local, "b-synced", "kept"}));
  EXPECT_EQ(defaults_.boolean(KeychainSecretSync::kEnabledKey), false);
}

TEST_F(KeychainSecretSyncTest, WithTheVaultOffNothingMovesButTheFlagIsStored) {
  ASSERT_TRUE(keychain_.set("A", "v", "", Sync::local));
  feature_.setEnabled(false);
  EXPECT_EQ(setEnabled(true), std::nullopt);
  EXPECT_THAT(items(), ElementsAre(std::tuple{"A", SecretForm::local, "v", ""}));
  EXPECT_EQ(defaults_.boolean(KeychainSecretSync::kEnabledKey), true);
}

TEST_F(KeychainSecretSyncTest, SecretsThatCannotMoveKeepTheirCopyAndAreNamedInOrder) {
  // Stored as b, C, a but reported as C, a, b: names sort by character code, so capitals come
  // before small letters.
  for (const char* name : {"b", "C", "a"}) ASSERT_TRUE(keychain_.set(name, "v", "", Sync::local));
  store_.failWrites(Sync::synced);
  EXPECT_EQ(setEnabled(true), (std::vector<std::string>{"C", "a", "b"}));
  EXPECT_EQ(store_.list(SecretForm::local)->size(), 3U);
  // The flag is saved even though the move threw, so an incomplete move doesn't undo the switch.
  EXPECT_EQ(defaults_.boolean(KeychainSecretSync::kEnabledKey), true);
}

TEST_F(KeychainSecretSyncTest, ACopyThatReadsBackOtherwiseKeepsTheOriginal) {
  ASSERT_TRUE(keychain_.set("A", "v", "", Sync::local));
  // Here reads are altered instead of writes, so only comparing the copy with its source can
  // reveal the problem.
  store_.replaceReads(Sync::synced, "");
  // The synced copy reads back different from what was written: the local item must stay.
  EXPECT_EQ(setEnabled(true), (std::vector<std::string>{"A"}));
  EXPECT_EQ(store_.value("A", SecretForm::local), "v");
}

TEST_F(KeychainSecretSyncTest, ValuesThatAreNoTextAreSkippedWithoutAReport) {
  // The byte 0xff never occurs in valid UTF-8. Such an item stays local and, unlike a failed move,
  // isn't named in an error.
  ASSERT_TRUE(store_.set("raw", "\xff", "", SecretForm::local));
  EXPECT_EQ(setEnabled(true), std::nullopt);
  EXPECT_THAT(items(), ElementsAre(std::tuple{"raw", SecretForm::local, "\xff", ""}));
}

TEST(SecretSyncErrorTest, DescribesTheNamesThatDidNotMove) {
  EXPECT_STREQ(SecretSyncError::migrationIncomplete({"A"}).what(), "1 secret didn't move: A");
  const auto error = SecretSyncError::migrationIncomplete({"B", "A"});
  // Given as B, A, the names come out sorted, so equality below doesn't depend on the order they
  // were passed in.
  EXPECT_STREQ(error.what(), "2 secrets didn't move: A, B");
  EXPECT_EQ(error, SecretSyncError::migrationIncomplete({"A", "B"}));
  EXPECT_FALSE(error == SecretSyncError::migrationIncomplete({"A"}));
}

}  // namespace
}  // namespace varno::testing
