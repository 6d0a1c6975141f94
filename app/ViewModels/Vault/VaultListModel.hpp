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
// match the search, copying and deleting. The selection (a secret's name) lives in the main
// window's navigation state; this model reads and writes it through `Selection`. Main thread
// only.
class VaultListModel {
 public:
  using SecretID = std::optional<std::string>;
  // The main window's selected secret, read and written.
  struct Selection {
    std::function<SecretID()> get;
    std::function<void(SecretID)> set;
  };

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
  static constexpr std::string_view itemSymbol = "key.fill";
  static constexpr int gridMin = 240;
  static constexpr int gridMax = 360;
  static constexpr std::string_view copyTitle = "Copy Value";
  static constexpr std::string_view copySymbol = "doc.on.doc";
  static constexpr std::string_view deleteTitle = "Delete";
  static constexpr std::string_view deleteSymbol = "trash";

  // `startBroker` starts the vault broker (the broker controller's start()).
  VaultListModel(VaultFeature& feature, VaultManager& vault, const VaultKeychain& keychain,
                 Selection selection, std::function<void()> startBroker);
  ~VaultListModel();
  VaultListModel(const VaultListModel&) = delete;
  VaultListModel& operator=(const VaultListModel&) = delete;

  // Whether the list (true) or the enable prompt shows.
  bool vaultEnabled() const { return vaultEnabled_; }

  // The secrets matching `search`: all for a text of only spaces and tabs; else those whose
  // lower-cased name or description holds the lower-cased text as typed (untrimmed). A name held
  // both on this computer and synchronised is listed once, as its first item: the list
  // identifies secrets by name.
  std::vector<VaultSecret> visibleSecrets(std::string_view search) const;

  // "Enable Vault": switch on, show the list, start the broker, load the secrets.
  void enableVault();
  // The section appears: reload while the vault is on.
  void onAppear();
  // The vault switch changed elsewhere: follow it, reloading when it is on.
  void onVaultFeatureChanged();

  // The secret the inspector shows, by name.
  SecretID selectedSecretID() const;
  void setSelectedSecretID(SecretID name);

  // "Delete": clears the selection first when it is this secret, removes its items of both
  // forms, reloads. No confirmation and no trash.
  void deleteSecret(const std::string& name);
  // "Copy Value": the value to put on the clipboard; nothing (and no clipboard change) when the
  // item is gone or the vault is off.
  std::optional<std::string> valueToCopy(const std::string& name) const;

  // Where the model learns why the vault's broker is not answering agents (none: it answers),
  // and whether that is because another program holds its socket.
  void setBrokerFailure(std::function<std::optional<std::string>()> failure,
                        std::function<bool()> socketTaken = {}) {
    brokerFailure_ = std::move(failure);
    brokerSocketTaken_ = std::move(socketTaken);
    observers.notify();
  }
  // The broker's state changed: tells the observers.
  void brokerStatusChanged() { observers.notify(); }
  // While the vault is on but its broker does not listen, the line the section shows in red:
  // agents' calls get no secret until it answers. When another program holds the socket it says
  // what to do meanwhile: quit the other Varno (this one then takes the socket by itself).
  std::optional<std::string> brokerNotice() const;
  // Where the model learns why the broker refused the installed router (each cause once:
  // VaultBrokerController::refusedRouters).
  void setRefusedRouters(std::function<std::vector<std::string>()> causes) {
    refusedRouters_ = std::move(causes);
    observers.notify();
  }
  // While the vault is on and the broker refused the router for what it was started with, the
  // line the section shows, one sentence per cause: "Your agents get no secrets from a router
  // started with LD_PRELOAD: start the client without it."
  std::optional<std::string> refusalNotice() const;

  // Where the model learns which servers refer to a secret (MCPServerManager::serversUsingSecret),
  // and that they changed.
  void setSecretUsers(std::function<std::vector<std::string>(const std::string&)> users) {
    secretUsers_ = std::move(users);
    observers.notify();
  }
  void secretUsersChanged() { observers.notify(); }

  // The row's second line: the servers that use the secret now ("Used by a, b and c"), after the
  // user's own description; none when neither is there. A description Varno wrote when it stored
  // the secret ("Used by <server>") told who used it then, and is never shown for who uses it now.
  std::optional<std::string> rowDescription(const VaultSecret& secret) const;
  // The card's, "No description" when the row has none.
  std::string cardDescription(const VaultSecret& secret) const;
  // "Used by a", "Used by a and b", "Used by a, b and c", "Used by a, b, c and 3 more".
  static std::string usedByText(const std::vector<std::string>& servers);
  // "1 secret", "<n> secrets".
  static std::string summary(std::size_t count);

  // Told when vaultEnabled() or the listed secrets change.
  ObserverList observers;

 private:
  VaultFeature& feature_;
  VaultManager& vault_;
  const VaultKeychain& keychain_;
  Selection selection_;
  std::function<void()> startBroker_;
  std::function<std::optional<std::string>()> brokerFailure_;
  std::function<bool()> brokerSocketTaken_;
  std::function<std::vector<std::string>()> refusedRouters_;
  std::function<std::vector<std::string>(const std::string&)> secretUsers_;
  bool vaultEnabled_;
  ObserverList::Token featureToken_;
  ObserverList::Token vaultToken_;
};

}  // namespace varno
