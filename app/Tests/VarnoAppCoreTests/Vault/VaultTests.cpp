/*
 * Checks the vault beneath its screens: the switch, the keychain, and the manager that keeps a
 * sorted snapshot of the secrets. It also enters the in-memory store in the shared store contract.
 * The manager tests write through the keychain and read back through a VaultManager, which lists
 * once when built and again on load() or a successful addSecret(). The switch gates reading as
 * well as writing, so the fixture turns it on first. The last test swaps in the Secret Service
 * store with no bus to reach.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Managers/Support/AppLog.hpp"
#include "Managers/Vault/InMemorySecretStore.hpp"
#include "Managers/Vault/LibsecretSecretStore.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "Vault/SecretStoreContract.hpp"

namespace varno::testing {
namespace {

using Sync = VaultKeychain::Sync;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The contract's tests are defined elsewhere and run here against this maker, whose second
// function builds a separate store on each call.
INSTANTIATE_TEST_SUITE_P(InMemory, SecretStoreContract,
                         ::testing::Values(SecretStoreMaker{
                             "InMemory", [] { return std::optional<std::string>(); },
                             [] { return std::make_unique<InMemorySecretStore>(); }}),
                         secretStoreMakerName);

class VaultFeatureTest : public TemporaryHomeTest {
 protected:
  InMemoryUserDefaults defaults_;
  VaultFeature feature_{defaults_};
  int changes_ = 0;
  // Subscribed before the test body runs, so changes_ counts each announcement from zero.
  void SetUp() override {
    feature_.didChange.add([this] { ++changes_; });
  }
};

// While no boolean is stored under the switch's key, the onboarding flag decides; once one is
// stored, it wins in both directions.
TEST_F(VaultFeatureTest, FollowsOnboardingUntilTheSwitchIsSet) {
  EXPECT_FALSE(feature_.isEnabled());
  defaults_.setBoolean(VaultFeature::didOnboardKey, true);
  EXPECT_TRUE(feature_.isEnabled());
  // A value of another type under the switch's key does not count as set.
  defaults_.setString(VaultFeature::enabledKey, "false");
  EXPECT_TRUE(feature_.isEnabled());

  feature_.setEnabled(false);
  EXPECT_FALSE(feature_.isEnabled());
  EXPECT_EQ(changes_, 1);
  // With onboarding taken back, the vault can be on below through the switch alone.
  defaults_.setBoolean(VaultFeature::didOnboardKey, false);
  feature_.setEnabled(true);
  EXPECT_TRUE(feature_.isEnabled());
  EXPECT_EQ(changes_, 2);
}

// The vault already counts as off, so nothing is announced, yet the false must be written: without
// it, a later onboarding would turn the vault on.
TEST_F(VaultFeatureTest, SettingTheSameValueStoresItButAnnouncesNothing) {
  feature_.setEnabled(false);
  EXPECT_EQ(defaults_.boolean(VaultFeature::enabledKey), false);
  EXPECT_EQ(changes_, 0);
  feature_.setEnabled(true);
  feature_.setEnabled(true);
  EXPECT_EQ(changes_, 1);
}

// The keychain and the secret list over an in-memory store whose clock the test moves.
class VaultManagerTest : public TemporaryHomeTest {
 protected:
  VaultManagerTest() { feature_.setEnabled(true); }

  std::vector<std::string> names(const VaultManager& manager) {
    std::vector<std::string> found;
    for (const auto& secret : manager.secrets()) found.push_back(secret.name);
    return found;
  }

  // Declared before the store, whose clock reads it on every call. Moving it changes the dates of
  // later writes and leaves stored ones as they are.
  SecretRecord::Date now_{std::chrono::seconds(1'700'000'000)};
  InMemorySecretStore store_{[this] { return now_; }};
  InMemoryUserDefaults defaults_;
  VaultFeature feature_{defaults_};
  VaultKeychain keychain_{store_, feature_};
};

TEST_F(VaultManagerTest, ListsByLowerCaseNameKeepingTheStoreOrderOfTies) {
  // Token is written before TOKEN, a tie in lower case that the store's order has to settle. A hex
  // escape takes in all hex digits that follow it, so a name with a digit or a letter from a to f
  // right after one would need its literal split.
  for (const char* name : {"beta", "Token", "Alpha", "TOKEN", "alpha2", "\xc3\x89t\xc3\xa9",
                           "E\xcc\x81tage", "zeta"}) {
    ASSERT_TRUE(keychain_.set(name, "v", "", Sync::local));
  }
  VaultManager manager(keychain_);
  // "É" composed and "E" + combining acute sort alike, after the ASCII letters.
  EXPECT_THAT(names(manager), ElementsAre("Alpha", "alpha2", "beta", "Token", "TOKEN", "zeta",
                                          "E\xcc\x81tage", "\xc3\x89t\xc3\xa9"));
}

TEST_F(VaultManagerTest, SecretsCarryTheRecordsFieldsAndBothForms) {
  ASSERT_TRUE(keychain_.set("A", "v", "first", Sync::local));
  now_ += std::chrono::hours(1);
  ASSERT_TRUE(keychain_.set("A", "w", "second", Sync::synced));
  VaultManager manager(keychain_);
  // Both dates are the clock's start. The write an hour later made a synchronised record of its
  // own and left the local one untouched.
  const VaultSecret created = {"A", "first",
                               SecretRecord::Date(std::chrono::seconds(1'700'000'000)),
                               SecretRecord::Date(std::chrono::seconds(1'700'000'000))};
  ASSERT_EQ(manager.secrets().size(), 2U);
  EXPECT_EQ(manager.secrets()[0], created);
  EXPECT_EQ(manager.secrets()[1].description, "second");
  // Both secrets share the name, so the hash has to take in more than that.
  EXPECT_NE(std::hash<VaultSecret>()(manager.secrets()[0]),
            std::hash<VaultSecret>()(manager.secrets()[1]));
}

TEST_F(VaultManagerTest, ExistsIsExactAndReflectsTheLastLoad) {
  VaultManager manager(keychain_);
  ASSERT_TRUE(keychain_.set("API_KEY", "v", "", Sync::local));
  // The manager was built before the write, and its list does not follow the keychain until
  // load().
  EXPECT_FALSE(manager.exists("API_KEY"));
  manager.load();
  EXPECT_TRUE(manager.exists("API_KEY"));
  EXPECT_FALSE(manager.exists("api_key"));
  EXPECT_FALSE(manager.exists("API_KEY "));
}

TEST_F(VaultManagerTest, AddSecretTrimsTheNameOnlyAndReloadsOnSuccess) {
  VaultManager manager(keychain_);
  int loads = 0;
  manager.observers.add([&] { ++loads; });

  // The line feed goes from the name but stays in the value, where it may be part of the secret.
  EXPECT_TRUE(manager.addSecret("  OPENAI\n", " sk-1 \n", " described "));
  EXPECT_EQ(loads, 1);
  EXPECT_THAT(names(manager), ElementsAre("OPENAI"));
  EXPECT_EQ(manager.secrets()[0].description, " described ");
  EXPECT_EQ(keychain_.value("OPENAI", Sync::local), " sk-1 \n");

  // The no-break space is trimmed like the others, so the name is empty and refused.
  EXPECT_FALSE(manager.addSecret(" \t\n\u00a0", "v", ""));
  // Failing local writes is enough to make addSecret() fail, so that is the form it stores.
  // Neither refusal notifies the observers.
  store_.failWrites(Sync::local);
  EXPECT_FALSE(manager.addSecret("OTHER", "v", ""));
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(store_.count(), 1U);
}

TEST_F(VaultManagerTest, OffOrUnreachableVaultListsNothing) {
  ASSERT_TRUE(keychain_.set("A", "v", "", Sync::local));
  feature_.setEnabled(false);
  VaultManager manager(keychain_);
  EXPECT_THAT(manager.secrets(), IsEmpty());
  // Nothing is written while the vault is off, and a list loaded before it went off finds
  // nothing either.
  EXPECT_FALSE(manager.addSecret("B", "v", ""));
  EXPECT_THAT(manager.secrets(), IsEmpty());
  // Switching off hides the stored secret without deleting it.
  EXPECT_EQ(store_.count(), 1U);
  feature_.setEnabled(true);
  manager.load();
  EXPECT_TRUE(manager.exists("A"));
  feature_.setEnabled(false);
  // No load() comes between, so exists() consults the switch itself.
  EXPECT_FALSE(manager.exists("A"));

  feature_.setEnabled(true);
  store_.setUnavailable(true);
  // A load that cannot reach the store empties the list and does not keep the earlier entries.
  manager.load();
  EXPECT_THAT(manager.secrets(), IsEmpty());
  EXPECT_FALSE(keychain_.exists("A"));
}

// No Secret Service to reach: every call fails the way the vault expects, and the log says so
// without naming the secret.
TEST_F(VaultManagerTest, AnUnreachableSecretServiceFailsQuietly) {
  // Nothing listens at this path in the temporary home, and without DISPLAY D-Bus cannot launch a
  // session bus through X11. Both are set before the store is built, so it cannot connect to the
  // real keyring of whoever runs the test.
  environment_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_ / "no-bus").string());
  environment_.unset("DISPLAY");
  LibsecretSecretStore store;
  VaultKeychain keychain(store, feature_);
  ScopedAppLogCapture log;
  EXPECT_FALSE(keychain.set("SECRET_NAME", "value", "note", Sync::local));
  EXPECT_EQ(keychain.value("SECRET_NAME", Sync::any), std::nullopt);
  EXPECT_THAT(keychain.list(Sync::any), IsEmpty());
  EXPECT_FALSE(keychain.exists("SECRET_NAME"));
  EXPECT_FALSE(keychain.setComment("SECRET_NAME", "note", Sync::any));
  const auto lines = log.lines();
  // One line for each of the five calls, so none fails without a trace or is logged twice.
  EXPECT_EQ(lines.size(), 5U);
  for (const auto& line : lines) {
    EXPECT_THAT(line, ::testing::StartsWith("Vault: the Secret Service failed: "));
    EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("SECRET_NAME")));
    EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("value")));
  }
}

}  // namespace
}  // namespace varno::testing
