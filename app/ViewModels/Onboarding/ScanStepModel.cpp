/*
 * Presents the scan's findings as agent cards and the content scan as two summary rows, and turns
 * clicks on them into new selections. The selections live in the onboarding model: the toggles
 * read the current set, work out a whole new one and pass it to the model's setter, and cards()
 * and extras() then read it back. Agents depend on scan() and the rules and skills on
 * contentScan(), each of which may be absent; queries then give empty results and toggles do
 * nothing.
 */
#include "ViewModels/Onboarding/ScanStepModel.hpp"

#include <algorithm>

#include "Managers/Support/CountedNoun.hpp"

namespace varno {
namespace {

using PhaseKind = OnboardingModel::Phase::Kind;

// `other` leaves the switch and shares the final return, so a status outside the enumerators is
// also shown as a custom setup.
ScanStepModel::Chip statusChip(WiringStatus status) {
  switch (status) {
    case WiringStatus::notConfigured:
      return {"Ready to set up", "circle.dashed", OnboardingColor::secondary};
    case WiringStatus::wired:
      return {"Already wired", "link", OnboardingColor::blue};
    case WiringStatus::other:
      break;
  }
  return {"Custom setup", "wrench.and.screwdriver", OnboardingColor::orange};
}

// Counts this agent's entries without merging names, leaving out the router's own entry. The cast
// is needed because std::count_if returns a signed type.
std::size_t serverCount(const AgentFinding& finding) {
  return static_cast<std::size_t>(
      std::count_if(finding.discovered.begin(), finding.discovered.end(),
                    [](const DiscoveredServer& server) { return !server.isRouterEntry; }));
}

}  // namespace

std::optional<std::string_view> ScanStepModel::Card::selectionMark() const {
  if (!installed) return std::nullopt;
  return isSelected ? "checkmark.circle.fill" : "circle";
}

// The order decides: during a new scan or after an error, an older result is not shown. With no
// result and no error the step counts as scanning, even if the phase is idle.
ScanStepModel::State ScanStepModel::state() const {
  if (model_.phase().is(PhaseKind::scanning)) return State::scanning;
  if (model_.phase().is(PhaseKind::error)) return State::error;
  if (!model_.scan()) return State::scanning;
  if (model_.scan()->installedFindings().empty()) return State::empty;
  return State::loaded;
}

// The chip is dropped at zero instead of reading as a count of nothing.
std::optional<ScanStepModel::Chip> ScanStepModel::headingChip() const {
  if (!model_.scan()) return std::nullopt;
  const auto total = model_.scan()->totalDiscoveredServers();
  if (total < 1) return std::nullopt;
  return Chip{countedNoun(total, "server"), "shippingbox", OnboardingColor::green};
}

std::vector<ScanStepModel::Card> ScanStepModel::cards() const {
  std::vector<Card> cards;
  if (!model_.scan()) return cards;
  for (const auto& finding : model_.scan()->findings) {
    Card card;
    card.profileID = finding.profileID;
    card.displayName = finding.displayName;
    card.symbol = finding.symbol;
    card.installed = finding.installed;
    // An ID that is selected for an agent that is not installed does not show as selected, in line
    // with toggle(), which refuses such agents.
    card.isSelected = finding.installed && model_.selectedAgentIDs().count(finding.profileID) > 0;
    card.serverCount = serverCount(finding);
    card.statusChip = statusChip(finding.status);
    if (finding.installed) {
      // A config problem takes the place of the count, so the two chips never appear together.
      if (finding.configProblem) {
        card.secondChip =
            Chip{"Can't read config", "exclamationmark.triangle.fill", OnboardingColor::orange};
      } else if (card.serverCount >= 1) {
        card.secondChip =
            Chip{std::to_string(card.serverCount), "shippingbox", OnboardingColor::green};
      }
    }
    card.opacity = finding.installed ? 1.0 : 0.55;
    cards.push_back(std::move(card));
  }
  return cards;
}

// Unknown IDs and agents that are not installed are ignored, so a click cannot add them to the
// selection.
void ScanStepModel::toggle(const std::string& profileID) {
  if (!model_.scan()) return;
  const auto& findings = model_.scan()->findings;
  const auto finding =
      std::find_if(findings.begin(), findings.end(),
                   [&](const AgentFinding& found) { return found.profileID == profileID; });
  if (finding == findings.end() || !finding->installed) return;
  auto selected = model_.selectedAgentIDs();
  // erase returns how many elements it removed, so 0 means the ID was not selected and is
  // inserted: from {a, b}, toggling b gives {a}, and toggling it again gives {a, b}.
  if (!selected.erase(profileID)) selected.insert(profileID);
  model_.setSelectedAgentIDs(std::move(selected));
}

std::set<std::string> ScanStepModel::existingRules() const {
  std::set<std::string> ids;
  if (!model_.contentScan()) return ids;
  for (const auto& rule : model_.contentScan()->rules) {
    if (rule.exists) ids.insert(rule.targetID);
  }
  return ids;
}

// Being a set, it counts a path found twice once, so the row's count matches what toggleSkills()
// selects.
std::set<std::string> ScanStepModel::customSkills() const {
  std::set<std::string> paths;
  if (!model_.contentScan()) return paths;
  for (const auto& skill : model_.contentScan()->skills) {
    if (!skill.isVarnoManaged) paths.insert(skill.sourcePath);
  }
  return paths;
}

// The count is of what is available, the last value of whether anything is selected: with 3 rules
// and 1 selected, the row says "3 rules" and is on.
std::vector<ScanStepModel::ExtraRow> ScanStepModel::extras() const {
  std::vector<ExtraRow> rows;
  if (!model_.contentScan()) return rows;
  const auto rules = existingRules().size();
  const auto skills = customSkills().size();
  if (rules > 0) {
    rows.push_back({ExtraRow::Kind::rules, "doc.text", countedNoun(rules, "rule"),
                    "Your agents' existing instruction files.",
                    !model_.selectedRuleTargetIDs().empty()});
  }
  if (skills > 0) {
    rows.push_back({ExtraRow::Kind::skills, "wand.and.stars", countedNoun(skills, "custom skill"),
                    "Skills you added to your tools, not managed by Varno.",
                    !model_.selectedSkillPaths().empty()});
  }
  return rows;
}

// Any selection counts as on, so with 1 of 3 rules selected the first toggle clears it and the
// next selects all 3; the partial choice is not restored.
void ScanStepModel::toggleRules() {
  if (!model_.contentScan()) return;
  model_.setSelectedRuleTargetIDs(model_.selectedRuleTargetIDs().empty() ? existingRules()
                                                                         : std::set<std::string>());
}

// Works like toggleRules(), with Varno's own skills kept out of the selection by customSkills().
void ScanStepModel::toggleSkills() {
  if (!model_.contentScan()) return;
  model_.setSelectedSkillPaths(model_.selectedSkillPaths().empty() ? customSkills()
                                                                   : std::set<std::string>());
}

}  // namespace varno
