#include "Managers/Onboarding/LiveOnboardingWork.hpp"

#include "Managers/Onboarding/ImportedSecrets.hpp"
#include "Managers/Onboarding/OnboardingSafety.hpp"

namespace varno {

void LiveOnboardingSnapshot::capture() { OnboardingSafety::capture(OnboardingSafety::liveEnv()); }

OnboardingScanReport LiveOnboardingClients::scan() { return OnboardingIngest::scan(wiring_); }

IngestReport LiveOnboardingClients::ingest(const std::vector<std::string>& agentIDs,
                                           const OnboardingIngest::Progress& progress) {
  if (!vault_ || !vaultOn_ || !vaultOn_()) {
    return OnboardingIngest::ingest(wiring_, agentIDs, progress);
  }
  ImportedSecrets secrets(*vault_);
  return OnboardingIngest::ingest(wiring_, agentIDs, progress, &secrets);
}

}  // namespace varno
