#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Managers/Wiring/SkippedAgent.hpp"

namespace varno::OnboardingDiagnostics {

// A Markdown request, to paste into a coding agent, to repair the configuration files of the
// clients onboarding had to skip; nullopt for an empty list. No final line break.
std::optional<std::string> fixRequest(const std::vector<SkippedAgent>& skipped);

}  // namespace varno::OnboardingDiagnostics
