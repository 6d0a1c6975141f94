#pragma once

#include <string_view>

#include "ViewModels/Onboarding/OnboardingColor.hpp"

namespace varno {

// The consent step's texts and the box under the vault switch, which follows the switch
// (OnboardingModel::enableVault). The step itself stores nothing: the footer commits the choice.
namespace ConsentStep {

inline constexpr std::string_view title = "Secure setup";
inline constexpr std::string_view subtitle =
    "Varno can store API keys in your system keyring \u2014 never in a file. This is optional: "
    "turn it on now, or skip it and enable it anytime in Settings. Your keyring is only used if "
    "you choose the Vault.";
inline constexpr std::string_view toggleTitle = "Set up the Vault";
inline constexpr std::string_view toggleDetail =
    "Securely store API keys & tokens in your system keyring.";

// The box under the switch: a warning box with a title while the vault is chosen, a plain
// callout without one otherwise.
struct Box {
  enum class Kind { warningBox, callout };
  Kind kind;
  std::string_view title;  // empty for the callout
  std::string_view text;
  std::string_view symbol;
  OnboardingColor color;

  friend bool operator==(const Box&, const Box&) = default;
};

Box box(bool enableVault);

}  // namespace ConsentStep

}  // namespace varno
