#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Managers/Wiring/SkippedAgent.hpp"

namespace varno::OnboardingTexts {

// The copy buttons' two faces: "Copied" with a check mark for a while after a copy.
inline constexpr std::string_view copiedLabel = "Copied";
inline constexpr std::string_view copiedSymbol = "checkmark";
inline constexpr std::string_view copySymbol = "doc.on.doc";
inline constexpr std::string_view copyReportLabel = "Copy report for an agent";
inline constexpr std::string_view copyFixReportTooltip =
    "Copy a self-contained report you can paste into a coding agent to fix the config";

// One entry per client, in order, joined by line feeds: "•  <name>: <reason>", then on the next
// line three spaces and the file's path (its name when the path is empty).
std::string skippedAgentsMessage(const std::vector<SkippedAgent>& skipped);

// Every line after "•  ", joined by line feeds.
std::string bulleted(const std::vector<std::string>& lines);

}  // namespace varno::OnboardingTexts
