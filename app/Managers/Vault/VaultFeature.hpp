#pragma once

#include <string_view>

#include "Managers/Support/ObserverList.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// The vault's on/off switch. While it is off nothing reads, writes or deletes anything in the
// keyring (VaultKeychain keeps to it). The setter only stores the value and announces a change:
// callers start or stop the broker themselves.
class VaultFeature {
 public:
  // The user's own switch, when stored as a Boolean.
  static constexpr std::string_view enabledKey = "VarnoVaultEnabled";
  // Without the switch, the vault is on once onboarding has run.
  static constexpr std::string_view didOnboardKey = "VarnoDidOnboardV1";

  // The Boolean under enabledKey; else the Boolean under didOnboardKey; else false. Safe from
  // any thread.
  static bool isEnabled(const UserDefaults& defaults);

  explicit VaultFeature(UserDefaults& defaults) : defaults_(defaults) {}

  bool isEnabled() const { return isEnabled(defaults_); }
  // Stores the value (always) and fires `didChange` only when it differs from what was read.
  void setEnabled(bool enabled);

  // Fired on the thread that sets the switch, after a real change.
  ObserverList didChange;

 private:
  UserDefaults& defaults_;
};

}  // namespace varno
