#include "Managers/Onboarding/LiveOnboardingWork.hpp"

#include "Managers/Onboarding/OnboardingSafety.hpp"

namespace varno {

void LiveOnboardingSnapshot::capture() { OnboardingSafety::capture(OnboardingSafety::liveEnv()); }

OnboardingScanReport LiveOnboardingClients::scan() { return OnboardingIngest::scan(wiring_); }

IngestReport LiveOnboardingClients::ingest(const std::vector<std::string>& agentIDs,
                                           const OnboardingIngest::Progress& progress) {
  return OnboardingIngest::ingest(wiring_, agentIDs, progress);
}

}  // namespace varno
