/*
 * Turns the ingest report into the finish step's sentences and lists, and runs its two copy
 * buttons. The texts about the import are built from the model's report at each call and nothing
 * is cached, so a view has to ask again once the onboarding model changes. A missing report is an
 * ordinary case that the methods reading it handle. The copy methods hand back the text for the
 * caller to put on the clipboard, and each marks its own CopiedFlag, whose changes reach the views
 * through one shared observer list.
 */
#include "ViewModels/Onboarding/FinishStepModel.hpp"

#include "Managers/Onboarding/OnboardingDiagnostics.hpp"
#include "Managers/Support/CountedNoun.hpp"
#include "ViewModels/Onboarding/OnboardingTexts.hpp"

namespace varno {

FinishStepModel::FinishStepModel(const OnboardingModel& model, Dispatcher& dispatcher)
    : model_(model), copied_(dispatcher), copiedReport_(dispatcher) {
  // Both flags are members, so these observers cannot outlive the object they capture and their
  // tokens need not be kept.
  copied_.addObserver([this] { observers_.notify(); });
  copiedReport_.addObserver([this] { observers_.notify(); });
}

std::string FinishStepModel::summaryLine() const {
  const auto& report = model_.ingestReport();
  // Skipped clients don't count here: with 0 servers, 0 agents and 2 skipped, the general sentence
  // is returned and only the skipped block tells of the two.
  if (!report || (report->importedServerNames.empty() && report->wiredAgentIDs.empty())) {
    return "Your control plane is ready. Add servers and wire agents anytime from the main "
           "window.";
  }
  return "Imported " + countedNoun(report->importedServerNames.size(), "server") + " and wired " +
         countedNoun(report->wiredAgentIDs.size(), "agent") + " through one place." +
         (report->skipped.empty()
              ? " You can change anything \u2014 or restore your original setup \u2014 in Settings."
              : " A few agents need a quick fix first \u2014 see below.");
}

bool FinishStepModel::showsSkipped() const {
  return model_.ingestReport() && !model_.ingestReport()->skipped.empty();
}

std::string FinishStepModel::skippedTitle() const {
  // Without a report the count is 0 and the title reads "0 agents weren't wired", so
  // showsSkipped() decides whether it is shown at all.
  const auto count = model_.ingestReport() ? model_.ingestReport()->skipped.size() : 0;
  if (count == 1) return "1 agent wasn't wired";
  return std::to_string(count) + " agents weren't wired";
}

std::string FinishStepModel::skippedMessage() const {
  if (!model_.ingestReport()) return {};
  return OnboardingTexts::skippedAgentsMessage(model_.ingestReport()->skipped);
}

bool FinishStepModel::showsMovedSecrets() const {
  return model_.ingestReport() && !model_.ingestReport()->movedSecrets.empty();
}

std::string FinishStepModel::movedMessage() const {
  if (!model_.ingestReport()) return {};
  std::vector<std::string> lines;
  for (const auto& moved : model_.ingestReport()->movedSecrets) {
    std::string line = moved.server + ": " + moved.variable;
    // The vault name is added only where it differs: server "files" with TOKEN stored as TOKEN_2
    // gives "files: TOKEN (stored as TOKEN_2)".
    if (moved.vaultName != moved.variable) line += " (stored as " + moved.vaultName + ")";
    lines.push_back(std::move(line));
  }
  // The closing sentence is added even to an empty list, so ask showsMovedSecrets() first.
  return OnboardingTexts::bulleted(lines) +
         "\nThe servers' entries in router_config.json refer to the Vault instead.";
}

bool FinishStepModel::showsNotes() const {
  return model_.ingestReport() && !model_.ingestReport()->warnings.empty();
}

std::string FinishStepModel::notesMessage() const {
  if (!model_.ingestReport()) return {};
  return OnboardingTexts::bulleted(model_.ingestReport()->warnings);
}

std::string_view FinishStepModel::notesCopyLabel() const {
  return copied_.isOn() ? OnboardingTexts::copiedLabel : copyNotesLabel;
}

std::string_view FinishStepModel::notesCopySymbol() const {
  return copied_.isOn() ? OnboardingTexts::copiedSymbol : OnboardingTexts::copySymbol;
}

std::string_view FinishStepModel::reportCopyLabel() const {
  return copiedReport_.isOn() ? OnboardingTexts::copiedLabel : OnboardingTexts::copyReportLabel;
}

std::string_view FinishStepModel::reportCopySymbol() const {
  return copiedReport_.isOn() ? OnboardingTexts::copiedSymbol : OnboardingTexts::copySymbol;
}

std::string FinishStepModel::copyNotes() {
  std::string text;
  if (model_.ingestReport()) {
    const auto& warnings = model_.ingestReport()->warnings;
    // Joined without the bullets that notesMessage() adds, so the pasted text holds the bare
    // warnings.
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      if (i > 0) text += "\n";
      text += warnings[i];
    }
  }
  copied_.mark();
  return text;
}

std::optional<std::string> FinishStepModel::copyFixReport() {
  auto text = OnboardingDiagnostics::fixRequest(
      model_.ingestReport() ? model_.ingestReport()->skipped : std::vector<SkippedAgent>());
  // The flag follows the returned text, so the button never says "Copied" when there was nothing
  // to copy.
  if (text) copiedReport_.mark();
  return text;
}

ObserverList::Token FinishStepModel::addObserver(ObserverList::Observer observer) {
  return observers_.add(std::move(observer));
}

void FinishStepModel::removeObserver(ObserverList::Token token) { observers_.remove(token); }

}  // namespace varno
