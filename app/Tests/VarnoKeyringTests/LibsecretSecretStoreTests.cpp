/*
 * Runs the shared secret store contract against the libsecret store, then checks through the
 * separate secret-tool program how a stored item looks from outside. Both need the private keyring
 * and are skipped with a reason when its environment variable is not set.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "Managers/Vault/LibsecretSecretStore.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoTestSupport/TestProgram.hpp"
#include "Vault/SecretStoreContract.hpp"

namespace varno::testing {
namespace {

// Only a keyring made for the test run is ever touched: the wrapper says so.
std::optional<std::string> noPrivateKeyring() {
  // No value means the tests may run; a string is the reason for skipping them.
  if (std::getenv("VARNO_PRIVATE_SECRET_SERVICE") != nullptr) return std::nullopt;
  return "needs a private Secret Service: run through tests/support/with-secret-service.sh";
}

INSTANTIATE_TEST_SUITE_P(Libsecret, SecretStoreContract,
                         ::testing::Values(SecretStoreMaker{
                             "Libsecret", noPrivateKeyring,
                             [] { return std::make_unique<LibsecretSecretStore>(); }}),
                         secretStoreMakerName);

TEST(LibsecretItemTest, AnItemShowsItsAttributesToOtherKeyringTools) {
  if (const auto reason = noPrivateKeyring()) GTEST_SKIP() << *reason;
  TemporaryHome home;
  LibsecretSecretStore store;
  InMemoryUserDefaults defaults;
  VaultFeature feature(defaults);
  feature.setEnabled(true);
  VaultKeychain keychain(store, feature);
  // Clears an "A" left in the keyring by an earlier test, which would disturb the count below.
  keychain.remove("A");
  ASSERT_TRUE(keychain.set("A", "v1", "d1", VaultKeychain::Sync::local));
  // Setting the same account again must replace its item; a second one would show as another
  // "[path]" in the search.
  ASSERT_TRUE(keychain.set("A", "v1", "d1", VaultKeychain::Sync::local));

  const auto run =
      runToCompletion("/usr/bin/secret-tool",
                      {"search", "--all", "xdg:schema", "app.varno.vault", "account", "A"}, {});
  ASSERT_EQ(run.status, 0) << run.errors;
  // secret-tool prints the attributes of each item on standard output, one item per "[path]".
  const std::string& found = run.output + run.errors;
  EXPECT_EQ(std::count(found.begin(), found.end(), '['), 1) << found;
  EXPECT_THAT(found, ::testing::HasSubstr("attribute.form = local"));
  EXPECT_THAT(found, ::testing::HasSubstr("attribute.comment = d1"));
  EXPECT_THAT(found, ::testing::HasSubstr("label = Varno: A"));
  EXPECT_THAT(found, ::testing::HasSubstr("secret = v1"));
}

}  // namespace
}  // namespace varno::testing
