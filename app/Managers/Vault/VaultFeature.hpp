#pragma once

#include <string_view>

#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// Whether the secrets vault is switched on.
struct VaultFeature {
  // The user's own switch, when stored as a Boolean.
  static constexpr std::string_view enabledKey = "VarnoVaultEnabled";
  // Without the switch, the vault is on once onboarding has run.
  static constexpr std::string_view didOnboardKey = "VarnoDidOnboardV1";

  // The Boolean under enabledKey; else the Boolean under didOnboardKey; else false.
  static bool isEnabled(const UserDefaults& defaults);
};

}  // namespace varno
