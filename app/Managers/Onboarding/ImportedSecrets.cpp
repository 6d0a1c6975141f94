/*
 * Moves secret environment and header values of imported servers into the vault and leaves
 * references in their place. moveIntoVault filters the values through moves, lets stored find or
 * create the vault item, then rewrites the entry. LiveSecretVault sends reads to the keychain and
 * writes to the vault manager.
 */
#include "Managers/Onboarding/ImportedSecrets.hpp"

#include "Managers/Vault/VaultKeychain.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "QuorlMCPStore/Text/EnvironmentReference.hpp"
#include "QuorlMCPStore/Text/SecretName.hpp"
#include "Support/VaultReference.hpp"

namespace varno {

bool LiveSecretVault::exists(const std::string& name) const { return keychain_.exists(name); }

std::optional<std::string> LiveSecretVault::value(const std::string& name) const {
  return keychain_.value(name, VaultKeychain::Sync::any);
}

bool LiveSecretVault::store(const std::string& name, const std::string& value,
                            const std::string& description) {
  return manager_.addSecret(name, value, description);
}

std::optional<std::string> ImportedSecrets::stored(const std::string& name,
                                                   const std::string& value,
                                                   const std::string& server) {
  // If NAME holds another value and NAME_2 is free, the first round moves on and the second stores
  // under NAME_2. Importing the same value again stops at NAME_2 and reuses it.
  for (int n = 1;; ++n) {
    const std::string candidate = n == 1 ? name : name + "_" + std::to_string(n);
    if (vault_.exists(candidate)) {
      // A secret that cannot be read counts as another value: it is never written over.
      if (vault_.value(candidate) == value) return candidate;
      continue;
    }
    if (!vault_.store(candidate, value, "Used by " + server)) return std::nullopt;
    return candidate;
  }
}

bool ImportedSecrets::moves(const std::string& name, const std::string& value) {
  if (!isSecretName(name) || value.empty()) return false;
  return value.find("${vault:") == std::string::npos &&
         value.find(EnvironmentReference::prefix) == std::string::npos;
}

void ImportedSecrets::moveIntoVault(ServerImport::ImportedServer& server) {
  auto& values = server.command ? server.env : server.headers;
  for (auto& [name, value] : values) {
    if (!moves(name, value)) continue;
    if (const auto vaultName = stored(name, value, server.name)) {
      // The plain text is replaced only after stored() has returned a name, so a refusal does not
      // lose the value.
      value = vaultReference(*vaultName);
      moved_.push_back({server.name, name, *vaultName});
    } else {
      kept_.push_back(server.name + " (" + name + ")");
    }
  }
}

}  // namespace varno
