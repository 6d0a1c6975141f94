#include "Managers/Vault/VaultFeature.hpp"

namespace varno {

bool VaultFeature::isEnabled(const UserDefaults& defaults) {
  if (const auto enabled = defaults.boolean(enabledKey)) return *enabled;
  return defaults.boolean(didOnboardKey).value_or(false);
}

}  // namespace varno
