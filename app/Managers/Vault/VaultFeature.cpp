/*
 * Resolves the vault switch from stored defaults and announces a set only when the resolved state
 * flips.
 */
#include "Managers/Vault/VaultFeature.hpp"

namespace varno {

bool VaultFeature::isEnabled(const UserDefaults& defaults) {
  if (const auto enabled = defaults.boolean(enabledKey)) return *enabled;
  return defaults.boolean(didOnboardKey).value_or(false);
}

void VaultFeature::setEnabled(bool enabled) {
  // Read before the store, or the comparison below would see the new value.
  const bool current = isEnabled();
  defaults_.setBoolean(enabledKey, enabled);
  if (enabled != current) didChange.notify();
}

}  // namespace varno
