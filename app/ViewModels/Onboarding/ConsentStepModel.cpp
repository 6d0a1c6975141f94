/*
 * Picks the consent step's box from the vault switch alone; the texts are literals, so the views
 * in the returned Box never dangle.
 */
#include "ViewModels/Onboarding/ConsentStepModel.hpp"

namespace varno::ConsentStep {

Box box(bool enableVault) {
  if (enableVault) {
    // The warning prepares the user for the system's unlock prompt, which can appear only later,
    // at the first read of a secret.
    return {Box::Kind::warningBox, "One-time keyring unlock",
            "The first time Varno reads a secret, your system may ask you to unlock your "
            "keyring. The API keys and tokens in the servers Varno imports from your agents are "
            "moved there; Varno reads only those and the secrets you add yourself.",
            "key.fill", OnboardingColor::accent};
  }
  return {Box::Kind::callout, "",
          "Skipping is fine \u2014 no keyring access, no prompts. Turn the Vault on later in "
          "Settings \u25B8 Security.",
          "lock.slash", OnboardingColor::secondary};
}

}  // namespace varno::ConsentStep
