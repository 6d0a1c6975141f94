#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "Managers/Support/ObservableUserDefaults.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Models/RememberDefault.hpp"
#include "ViewModels/Vault/VaultTint.hpp"

namespace varno {

class VaultFeature;

// The settings window's Security pane: the vault's switch and the two settings the broker's
// access decision reads. The switch is read once, when the pane is made, and never follows a
// change made elsewhere; moving it is the only thing that starts or stops the broker, so
// opening the pane starts nothing. Main thread only.
class SecurityPaneModel {
 public:
  // What switching the vault drives besides its stored flag.
  struct VaultSwitch {
    VaultFeature& feature;
    std::function<void()> startBroker;
    std::function<void()> stopBroker;
    std::function<void()> loadVault;
  };

  // A caption line under a switch: a symbol in a colour, then the text.
  struct StatusLine {
    std::string_view symbol;
    VaultTint tint;
    std::string_view text;

    friend bool operator==(const StatusLine&, const StatusLine&) = default;
  };

  static constexpr std::string_view allowUnverifiedKey = "VaultBrokerAllowUnverified";
  static constexpr std::string_view vaultHeader = "Vault";
  static constexpr std::string_view enableTitle = "Enable Vault";
  static constexpr std::string_view vaultFooter =
      "Secret storage is optional. The Vault, its broker, and the secrets section turn on and "
      "off here.";
  static constexpr std::string_view approvalHeader = "Vault Approval";
  static constexpr std::string_view rememberTitle = "Default approval duration";
  static constexpr std::string_view approvalFooter =
      "Pre-selected on the approval prompt for a verified server. Unverified callers are always "
      "\u201Conce\u201D.";
  static constexpr std::string_view allowUnverifiedTitle = "Allow unverified callers";

  static constexpr StatusLine vaultOnLine{
      "lock.shield.fill", VaultTint::green,
      "On: secrets are stored in your system keyring. Your keyring may ask you to unlock it the "
      "first time Varno reads a secret."};
  static constexpr StatusLine vaultOffLine{
      "lock.slash", VaultTint::secondary,
      "Off: Varno never touches your system keyring and won't ask for access. Turn it on "
      "whenever you want secure secret storage."};
  static constexpr StatusLine relaxedLine{
      "exclamationmark.triangle.fill", VaultTint::orange,
      "Relaxed: unverified callers are prompted for approval. For local development only."};
  static constexpr StatusLine strictLine{
      "checkmark.shield.fill", VaultTint::green,
      "Strict (recommended): only the router Varno installed, checked by its file hash, can "
      "resolve secrets."};

  SecurityPaneModel(ObservableUserDefaults& defaults, VaultSwitch vault);
  ~SecurityPaneModel();
  SecurityPaneModel(const SecurityPaneModel&) = delete;
  SecurityPaneModel& operator=(const SecurityPaneModel&) = delete;

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  bool vaultEnabled() const { return vaultEnabled_; }
  // On a change only: stores the flag, then starts the broker and reloads the vault (on) or
  // stops the broker, which denies every waiting approval and closes the panel (off). The switch
  // keeps the user's position whatever the broker does.
  void setVaultEnabled(bool on);
  const StatusLine& vaultStatus() const { return vaultEnabled_ ? vaultOnLine : vaultOffLine; }
  // The Vault section, then, while the switch is on, the approval and unverified-caller ones.
  int sectionCount() const { return vaultEnabled_ ? 3 : 1; }

  // The five durations in the approval slider's order.
  static std::vector<RememberDefault> rememberItems();
  // The item the approval panel starts at: the stored one, or "Just once" for a value that is
  // none, which stays stored until the user picks an item.
  std::size_t rememberIndex() const;
  void setRemember(RememberDefault value);

  bool allowUnverified() const;
  void setAllowUnverified(bool on);
  const StatusLine& unverifiedStatus() const {
    return allowUnverified() ? relaxedLine : strictLine;
  }

 private:
  ObservableUserDefaults& defaults_;
  VaultSwitch vault_;
  bool vaultEnabled_;
  ObserverList observers_;
  std::vector<ObserverList::Token> defaultsTokens_;
};

}  // namespace varno
