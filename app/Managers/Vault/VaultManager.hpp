#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultSecretLookup.hpp"
#include "Models/VaultSecret.hpp"

namespace varno {

// The application's list of vault secrets for the screens: names, descriptions and dates, never
// values. Confined to the main thread. The list changes only through load(), which tells the
// observers once each time. As a secret lookup it answers from that list, so the server list may
// ask it at every refresh without reaching the keyring.
class VaultManager final : public VaultSecretLookup {
 public:
  // Loads the list once, so the first reader already sees the keyring's contents.
  explicit VaultManager(const VaultKeychain& keychain);

  // Every vault item as last loaded, ordered by name.
  const std::vector<VaultSecret>& secrets() const { return secrets_; }

  // Replaces the list with the items of either form, sorted stably by their names in lower case
  // (compared by code points of the composed form, not by the user's locale).
  void load();
  // The vault switch. While it is off no secret can be stored or read: a form keeps a typed
  // secret in the server's own settings instead (as onboarding does).
  bool isEnabled() const { return keychain_.isEnabled(); }
  // Whether the last loaded list holds exactly this name (case-sensitive, untrimmed) and the
  // vault is on; asks no keyring.
  bool exists(std::string_view name) const;
  bool containsSecret(const std::string& name) const override { return exists(name); }
  // Stores the value and description byte for byte as a `local` item under the name trimmed of
  // white space and line breaks, then reloads. False (and nothing written or reloaded) for a
  // name that trims to nothing, a failed write or a vault that is off. An existing secret of that
  // name is overwritten.
  bool addSecret(std::string_view name, std::string_view value, std::string_view description);
  // addSecret's write without the reload: only the keyring, so it may run off the main thread;
  // load() then lists the secret.
  bool writeSecret(std::string_view name, std::string_view value,
                   std::string_view description) const;

  ObserverList observers;

 private:
  const VaultKeychain& keychain_;
  std::vector<VaultSecret> secrets_;
};

}  // namespace varno
