#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Models/VaultSecret.hpp"

namespace varno {

class VaultFeature;
class VaultKeychain;
class VaultManager;

// What the vault section computes: the prompt while the vault is off, else the secrets that
// match the search, the selection the inspector follows, copying and deleting. Main thread only.
class VaultListModel {
 public:
  static constexpr std::string_view emptyTitle = "No Secrets";
  static constexpr std::string_view emptySymbol = "key";
  static constexpr std::string_view emptyDescription =
      "Add an API key with the + button. Secrets are stored in your system keyring \u2014 never "
      "in plaintext on disk.";
  static constexpr std::string_view enableSymbol = "lock.shield";
  static constexpr std::string_view enableTitle = "Vault is off";
  static constexpr std::string_view enableSummary =
      "Turn on the Vault to store API keys and tokens securely in your system keyring \u2014 "
      "never in plaintext. Your keyring may ask you to unlock it the first time Varno reads a "
      "secret you add.";
  static constexpr std::string_view enableAction = "Enable Vault";
  static constexpr std::string_view noDescription = "No description";
  static constexpr std::string_view bullets = "\u2022\u2022\u2022\u2022\u2022\u2022";

  // `startBroker` starts the vault broker (the broker controller's start()).
  VaultListModel(VaultFeature& feature, VaultManager& vault, const VaultKeychain& keychain,
                 std::function<void()> startBroker);
  ~VaultListModel();
  VaultListModel(const VaultListModel&) = delete;
  VaultListModel& operator=(const VaultListModel&) = delete;

  // Whether the list (true) or the enable prompt shows.
  bool vaultEnabled() const { return vaultEnabled_; }

  // The secrets matching `search`: all for a text of only spaces and tabs; else those whose
  // lower-cased name or description holds the lower-cased text as typed (untrimmed).
  std::vector<VaultSecret> visibleSecrets(std::string_view search) const;

  // "Enable Vault": switch on, show the list, start the broker, load the secrets.
  void enableVault();
  // The section appears: reload while the vault is on.
  void onAppear();
  // The vault switch changed elsewhere: follow it, reloading when it is on.
  void onVaultFeatureChanged();

  // The secret the inspector shows, by name.
  const std::optional<std::string>& selectedSecretID() const { return selectedSecretID_; }
  void setSelectedSecretID(std::optional<std::string> name);

  // "Delete": clears the selection first when it is this secret, removes its items of both
  // forms, reloads. No confirmation and no trash.
  void deleteSecret(const std::string& name);
  // "Copy Value": the value to put on the clipboard; nothing (and no clipboard change) when the
  // item is gone or the vault is off.
  std::optional<std::string> valueToCopy(const std::string& name) const;

  // The row's second line; none for an empty description.
  static std::optional<std::string> rowDescription(const VaultSecret& secret);
  // The card's description, "No description" when it is empty.
  static std::string cardDescription(const VaultSecret& secret);
  // "1 secret", "<n> secrets".
  static std::string summary(std::size_t count);

  // Told when vaultEnabled() or the selection changes.
  ObserverList observers;

 private:
  VaultFeature& feature_;
  VaultManager& vault_;
  const VaultKeychain& keychain_;
  std::function<void()> startBroker_;
  bool vaultEnabled_;
  std::optional<std::string> selectedSecretID_;
  ObserverList::Token featureToken_;
};

}  // namespace varno
