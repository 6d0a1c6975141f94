#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Managers/Onboarding/MovedSecret.hpp"
#include "Managers/Wiring/ServerImport.hpp"

namespace varno {

class VaultKeychain;
class VaultManager;

// What the onboarding import needs of the vault, so that it can be driven with a stand-in.
class SecretVault {
 public:
  virtual ~SecretVault() = default;
  // Whether an item of that name exists.
  virtual bool exists(const std::string& name) const = 0;
  // The item's value; nullopt when there is none or it cannot be read.
  virtual std::optional<std::string> value(const std::string& name) const = 0;
  // Stores a this-computer-only item; false when the vault refused it.
  virtual bool store(const std::string& name, const std::string& value,
                     const std::string& description) = 0;
};

// The application's vault: its keychain for reads, its secret list for writes (which reloads,
// so the vault screen shows a new secret at once).
class LiveSecretVault final : public SecretVault {
 public:
  LiveSecretVault(VaultManager& manager, const VaultKeychain& keychain)
      : manager_(manager), keychain_(keychain) {}

  bool exists(const std::string& name) const override;
  std::optional<std::string> value(const std::string& name) const override;
  bool store(const std::string& name, const std::string& value,
             const std::string& description) override;

 private:
  VaultManager& manager_;
  const VaultKeychain& keychain_;
};

// Moves the secrets of servers the onboarding imports into the vault, as the add-server form
// stores typed secrets: each environment value (a local server) or header value (a remote one)
// whose name says it is a secret (isSecretName: whole words, since nobody reviews the move) goes
// into the vault, described "Used by <server>", and the entry refers to it as ${vault:NAME}.
class ImportedSecrets {
 public:
  explicit ImportedSecrets(SecretVault& vault) : vault_(vault) {}

  // NAME is the variable's or header's name; when the vault holds NAME with another value the
  // first free (or equal-valued) of NAME_2, NAME_3, … is taken, so no stored secret is ever
  // overwritten, and an equal value reuses the stored secret. Empty values and values that
  // already refer to the vault or to the environment stay as they are. A value the vault
  // refuses stays in the entry, and is noted in kept().
  void moveIntoVault(ServerImport::ImportedServer& server);

  // "<server> (<NAME>)" for each value the vault refused, in the order met.
  const std::vector<std::string>& kept() const { return kept_; }
  // Each value now in the vault, in the order met.
  const std::vector<MovedSecret>& moved() const { return moved_; }

  // Whether moveIntoVault() takes the value of the variable or header `name` into the vault.
  static bool moves(const std::string& name, const std::string& value);

 private:
  // The vault name the value is now stored under; nullopt when the vault refused it.
  std::optional<std::string> stored(const std::string& name, const std::string& value,
                                    const std::string& server);

  SecretVault& vault_;
  std::vector<std::string> kept_;
  std::vector<MovedSecret> moved_;
};

}  // namespace varno
