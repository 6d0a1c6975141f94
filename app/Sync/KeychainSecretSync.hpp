#pragma once

#include "Managers/Vault/VaultKeychain.hpp"
#include "Sync/SecretSync.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// Moves every vault item between the `local` form and the `synced` form, one secret at a time,
// and never leaves a secret without a copy: the old item goes only after the new one reads back
// the same value.
class KeychainSecretSync final : public SecretSync {
 public:
  static constexpr const char* kEnabledKey = "varno.secretSync.enabled";

  KeychainSecretSync(const VaultKeychain& keychain, UserDefaults& defaults)
      : keychain_(keychain), defaults_(defaults) {}

  // Moves every item to `synced` (true) or `local` (false), stores the choice under
  // "varno.secretSync.enabled" whatever the outcome, and throws
  // SecretSyncError::migrationIncomplete naming the secrets that did not move.
  void setEnabled(bool enabled) override;

 private:
  const VaultKeychain& keychain_;
  UserDefaults& defaults_;
};

}  // namespace varno
