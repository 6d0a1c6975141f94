/*
 * Runs one set of checks against whichever SecretStore the test parameter builds, mostly through a
 * VaultKeychain laid over it. SetUp gives each test its own Vault, or skips the test when the
 * parameter reports why no store can be built. The tests write through the keychain, then compare
 * what the keychain answers with what the raw store lists. The raw view ignores the feature
 * switch, so it shows what is really held even when the keychain would answer differently.
 */
#include "Vault/SecretStoreContract.hpp"

#include <gmock/gmock.h>

#include "Managers/Vault/VaultKeychain.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"

namespace varno::testing {
namespace {

using Sync = VaultKeychain::Sync;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

}  // namespace

// A store made empty, the keychain over it with the vault on, and what the store lists.
struct SecretStoreContract::Vault {
  explicit Vault(const SecretStoreMaker& maker) : store(maker.make()), keychain(*store, feature) {
    // While the feature is off the keychain refuses writes and reports nothing, so it has to be on
    // before a test stores its first secret.
    feature.setEnabled(true);
    // A store that outlives one test (a keyring) starts each test empty.
    if (const auto left = store->list(SecretForm::any)) {
      // Removing with `any` clears both forms of an account. An account held as local and synced
      // is listed twice, so its second removal may find nothing left.
      for (const auto& record : *left) store->remove(record.account, SecretForm::any);
    }
  }

  // Account and form of every item, in the store's order.
  std::vector<std::pair<std::string, SecretForm>> items() {
    std::vector<std::pair<std::string, SecretForm>> found;
    // A listing that yields no value counts as no items, so a failed read shows up as a mismatch
    // wherever a test expects an item.
    const auto records = store->list(SecretForm::any).value_or(std::vector<SecretRecord>{});
    for (const auto& record : records) {
      found.emplace_back(record.account, record.form);
    }
    return found;
  }

  // Members are built in this order: the keychain is handed the store and the feature, and the
  // feature is handed the defaults. Each must therefore stand before its user, and is destroyed
  // after it.
  std::unique_ptr<SecretStore> store;
  InMemoryUserDefaults defaults;
  VaultFeature feature{defaults};
  VaultKeychain keychain;
};

// Defined here rather than in the header because vault_ is a unique_ptr to Vault, which is
// complete only in this file; destroying it needs the full type.
SecretStoreContract::SecretStoreContract() = default;
SecretStoreContract::~SecretStoreContract() = default;

void SecretStoreContract::SetUp() {
  // The skip returns from SetUp with vault_ still null. GoogleTest then leaves out the test body,
  // which is why the tests dereference vault_ without a check.
  if (const auto reason = GetParam().unavailableBecause()) GTEST_SKIP() << *reason;
  vault_ = std::make_unique<Vault>(GetParam());
}

namespace {

TEST_P(SecretStoreContract, SetCreatesOneLocalItemAndReplacesItInPlace) {
  auto& v = *vault_;
  // With no item named A yet, `any` has nothing to match and the new item becomes local.
  EXPECT_TRUE(v.keychain.set("A", "v1", "d1", Sync::any));
  EXPECT_THAT(v.items(), ElementsAre(std::pair{std::string("A"), SecretForm::local}));
  EXPECT_EQ(v.keychain.value("A", Sync::local), "v1");

  // A new value and a new comment change the same item.
  EXPECT_TRUE(v.keychain.set("A", "v2", "d2", Sync::local));
  EXPECT_TRUE(v.keychain.set("A", "v3", "d3", Sync::local));
  EXPECT_THAT(v.items(), ElementsAre(std::pair{std::string("A"), SecretForm::local}));
  EXPECT_EQ(v.keychain.value("A", Sync::any), "v3");
  const auto records = v.keychain.list(Sync::any);
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].comment, "d3");
  EXPECT_TRUE(records[0].created.has_value());
  EXPECT_TRUE(records[0].modified.has_value());
}

TEST_P(SecretStoreContract, LocalAndSyncedItemsAreDistinct) {
  auto& v = *vault_;
  ASSERT_TRUE(v.keychain.set("K", "synced value", "", Sync::synced));
  // A lookup in one form doesn't fall back to the other, so a synced K stays invisible to a local
  // read.
  EXPECT_EQ(v.keychain.value("K", Sync::local), std::nullopt);
  ASSERT_TRUE(v.keychain.set("K", "local value", "", Sync::local));
  EXPECT_EQ(v.keychain.value("K", Sync::synced), "synced value");
  EXPECT_EQ(v.keychain.value("K", Sync::local), "local value");
  const auto records = v.keychain.list(Sync::any);
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0].account, "K");
  EXPECT_EQ(records[1].account, "K");
  EXPECT_EQ(v.keychain.list(Sync::synced).size(), 1U);

  // A comment edit in `any` reaches both; a delete in `any` removes both.
  EXPECT_TRUE(v.keychain.setComment("K", "both", Sync::any));
  for (const auto& record : v.keychain.list(Sync::any)) EXPECT_EQ(record.comment, "both");
  v.keychain.remove("K", Sync::synced);
  EXPECT_THAT(v.items(), ElementsAre(std::pair{std::string("K"), SecretForm::local}));
  ASSERT_TRUE(v.keychain.set("K", "again", "", Sync::synced));
  // Without a form argument the removal covers both, taking the local K left above and the synced
  // one just added.
  v.keychain.remove("K");
  EXPECT_THAT(v.items(), IsEmpty());
  EXPECT_FALSE(v.keychain.exists("K"));
}

TEST_P(SecretStoreContract, CommentsAndValuesReadBackAsStored) {
  auto& v = *vault_;
  ASSERT_TRUE(v.keychain.set("plain", "", "", Sync::local));
  // The length 4 is explicit because the literal holds a NUL: built from the pointer alone, the
  // string would end after two bytes. It goes straight to the store, since the keychain deals in
  // text.
  ASSERT_TRUE(v.store->set("bytes", std::string("\xff\xfe\0x", 4), "", SecretForm::local));
  ASSERT_TRUE(v.keychain.set("text", "zwölf \xe2\x82\xac", "line\nbreak", Sync::local));
  EXPECT_EQ(v.keychain.value("plain", Sync::any), "");
  EXPECT_EQ(v.store->value("bytes", SecretForm::any), std::string("\xff\xfe\0x", 4));
  // The item exists and is listed below, yet the keychain gives no value for bytes that aren't
  // text. That differs from "plain", whose value is present but empty.
  EXPECT_EQ(v.keychain.value("bytes", Sync::any), std::nullopt);
  EXPECT_EQ(v.keychain.value("text", Sync::any), "zwölf \xe2\x82\xac");
  // Keying by account makes the comparison independent of the store's listing order.
  std::map<std::string, std::string> comments;
  for (const auto& record : v.keychain.list(Sync::any)) comments[record.account] = record.comment;
  EXPECT_EQ(comments, (std::map<std::string, std::string>{
                          {"bytes", ""}, {"plain", ""}, {"text", "line\nbreak"}}));
}

TEST_P(SecretStoreContract, SetCommentNeverCreates) {
  auto& v = *vault_;
  EXPECT_FALSE(v.keychain.setComment("missing", "d", Sync::any));
  ASSERT_TRUE(v.keychain.set("A", "v", "d", Sync::synced));
  // A exists only as synced, so a local comment edit matches nothing; it must fail rather than add
  // a local twin.
  EXPECT_FALSE(v.keychain.setComment("A", "d2", Sync::local));
  EXPECT_THAT(v.items(), ElementsAre(std::pair{std::string("A"), SecretForm::synced}));
}

// "Off: Varno never touches your system keyring": no read, write or delete reaches it.
TEST_P(SecretStoreContract, NothingReachesTheKeyringWhileTheVaultIsOff) {
  auto& v = *vault_;
  ASSERT_TRUE(v.keychain.set("A", "v", "d", Sync::local));
  v.feature.setEnabled(false);
  EXPECT_THAT(v.keychain.list(Sync::any), IsEmpty());
  EXPECT_EQ(v.keychain.value("A", Sync::any), std::nullopt);
  EXPECT_FALSE(v.keychain.exists("A"));
  EXPECT_FALSE(v.keychain.set("B", "w", "", Sync::local));
  EXPECT_FALSE(v.keychain.setComment("A", "new", Sync::any));
  v.keychain.remove("A");
  // A removal returns nothing to check, so its effect is judged only after switching back on: A
  // still has its value and comment, and B was never written.
  v.feature.setEnabled(true);
  EXPECT_TRUE(v.keychain.exists("A"));
  EXPECT_FALSE(v.keychain.exists("B"));
  EXPECT_EQ(v.keychain.value("A", Sync::any), "v");
  ASSERT_EQ(v.keychain.list(Sync::local).size(), 1U);
  EXPECT_EQ(v.keychain.list(Sync::local).front().comment, "d");
}

TEST_P(SecretStoreContract, NamesAreExactAndANulNamesNothing) {
  auto& v = *vault_;
  ASSERT_TRUE(v.keychain.set("API_KEY", "v", "", Sync::local));
  EXPECT_TRUE(v.keychain.exists("API_KEY"));
  EXPECT_FALSE(v.keychain.exists("api_key"));
  EXPECT_FALSE(v.keychain.exists("API_KEY "));
  // Seven letters, a NUL and an x make 9 bytes. Cut at the NUL, the name would become API_KEY,
  // which exists, so a truncating lookup would wrongly succeed.
  const std::string withNul("API_KEY\0x", 9);
  EXPECT_FALSE(v.keychain.exists(withNul));
  EXPECT_EQ(v.keychain.value(withNul, Sync::any), std::nullopt);
  // The refusal to write a NUL, in a name or in a comment, is checked only for the maker with
  // exactly this name; renaming that maker would silently drop both checks.
  if (GetParam().name == "Libsecret") {
    EXPECT_FALSE(v.keychain.set(withNul, "v", "", Sync::local));
    EXPECT_FALSE(v.keychain.set("B", "v", std::string("a\0b", 3), Sync::local));
  }
}

}  // namespace

// GoogleTest puts this in each test's name, so a maker's name must be unique within an
// instantiation and hold only letters, digits and underscores.
std::string secretStoreMakerName(const ::testing::TestParamInfo<SecretStoreMaker>& info) {
  return info.param.name;
}

}  // namespace varno::testing
