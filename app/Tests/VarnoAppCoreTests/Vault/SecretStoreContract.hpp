#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Managers/Vault/SecretStore.hpp"
#include "VarnoTestSupport/TemporaryHome.hpp"

namespace varno::testing {

// A SecretStore under test: how to make an empty one, and, when it cannot be made here, why
// (the test then skips with that message).
struct SecretStoreMaker {
  std::string name;
  std::function<std::optional<std::string>()> unavailableBecause;
  std::function<std::unique_ptr<SecretStore>()> make;
};

// The behaviour every SecretStore must show through the vault's keychain layer. Instantiate it
// with INSTANTIATE_TEST_SUITE_P(<Store>, SecretStoreContract, ::testing::Values(maker),
// secretStoreMakerName).
class SecretStoreContract : public ::testing::TestWithParam<SecretStoreMaker> {
 protected:
  SecretStoreContract();
  ~SecretStoreContract() override;
  void SetUp() override;

  struct Vault;
  TemporaryHome home_;
  std::unique_ptr<Vault> vault_;
};

std::string secretStoreMakerName(const ::testing::TestParamInfo<SecretStoreMaker>& info);

}  // namespace varno::testing
