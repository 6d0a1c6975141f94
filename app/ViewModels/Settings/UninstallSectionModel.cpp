/*
 * Turns the uninstall coordinator's phase, preview and report into the texts, labels and flags of
 * the uninstall section. The coordinator is either borrowed or owned, and both kinds are used
 * through coordinator_. The static contents and confirmationMessage work from their arguments
 * alone; the member versions feed them the coordinator's current state, so no result is cached.
 * Its changes are passed on to this model's observers, and the user's actions go straight to it.
 */
#include "ViewModels/Settings/UninstallSectionModel.hpp"

#include <algorithm>

namespace varno {
namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

// A count of 1 gives "1 client", 0 gives "0 clients" and 2 gives "2 clients"; only nouns with a
// plain "s" plural fit.
std::string counted(std::size_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

}  // namespace

UninstallSectionModel::UninstallSectionModel(UninstallCoordinator& coordinator)
    : coordinator_(&coordinator) {
  observe();
}

// An empty make selects the application's own collaborators, while one that is set must not return
// null, since observe() uses the result at once. coordinator_ is taken from owned_, so owned_ must
// be declared first.
UninstallSectionModel::UninstallSectionModel(MakeCoordinator make)
    : owned_(make ? make()
                  : std::make_unique<UninstallCoordinator>(
                        UninstallCoordinator::applicationCollaborators())),
      coordinator_(owned_.get()) {
  observe();
}

// The body runs before the members are destroyed, so an owned coordinator still exists here; a
// borrowed one must outlive this model.
UninstallSectionModel::~UninstallSectionModel() { coordinator_->removeObserver(token_); }

void UninstallSectionModel::observe() {
  token_ = coordinator_->addObserver([this] { observers_.notify(); });
}

// Keeps the order of first appearance, skills before rules: {A, B} and {B, C} give A, B, C. Names
// are compared exactly.
std::vector<std::string> UninstallSectionModel::mergedTargets(
    const std::vector<std::string>& skills, const std::vector<std::string>& rules) {
  std::vector<std::string> merged;
  for (const auto* names : {&skills, &rules}) {
    for (const auto& name : *names) {
      if (std::find(merged.begin(), merged.end(), name) == merged.end()) merged.push_back(name);
    }
  }
  return merged;
}

UninstallSectionModel::Contents UninstallSectionModel::contents() const {
  return contents(coordinator_->phase(), coordinator_->preview(), coordinator_->report());
}

std::string UninstallSectionModel::confirmationMessage() const {
  return confirmationMessage(coordinator_->preview());
}

UninstallSectionModel::Contents UninstallSectionModel::contents(
    Phase phase, const UninstallPreview& preview, const std::optional<UninstallReport>& report) {
  Contents contents;
  contents.phase = phase;
  switch (phase) {
    case Phase::idle: {
      contents.footer = std::string(footerText);
      const auto targets =
          mergedTargets(preview.injectedSkillTargets, preview.injectedRuleTargets);
      // An active login item is enough to offer the disconnect, even though it fills neither the
      // connected nor the injected text.
      if (preview.wiredClients.empty() && targets.empty() && !preview.loginItemActive) {
        contents.nothingConnected =
            Label{"checkmark.circle", "No clients connected", VaultTint::secondary};
        break;
      }
      if (!preview.wiredClients.empty()) contents.connected = joined(preview.wiredClients);
      if (!targets.empty()) contents.injectedInto = joined(targets);
      contents.showsDisconnect = true;
      break;
    }
    case Phase::running:
      contents.footer = std::string(footerText);
      contents.showsProgress = true;
      break;
    case Phase::done: {
      if (!report) break;
      const auto cleaned = mergedTargets(report->skillsRemoved, report->rulesRemoved);
      // Any one kind of removal counts as disconnected. When only the login item was removed, the
      // closing note is the sole note.
      if (!report->unwired.empty() || !cleaned.empty() || report->loginItemRemoved) {
        contents.outcome = Label{"checkmark.circle.fill", "Disconnected", VaultTint::green};
        if (!report->unwired.empty()) contents.notes.push_back("Unwired: " + joined(report->unwired));
        if (!cleaned.empty()) contents.notes.push_back("Cleaned up: " + joined(cleaned));
        contents.notes.emplace_back(closingNote);
      } else {
        contents.outcome = Label{"info.circle", "Nothing to disconnect", VaultTint::secondary};
      }
      // Added whatever the outcome, so a run that succeeded in part shows "Disconnected" together
      // with what failed.
      for (const auto& error : report->errors) {
        contents.errors.push_back({"exclamationmark.triangle.fill", error, VaultTint::red});
      }
      contents.showsDone = true;
      break;
    }
  }
  return contents;
}

// Two clients, one app with both skills and rules, and an active login item give "Will remove: 2
// clients, skills/rules from 1 app, launch at login." The app counts once because the two target
// lists are merged first.
std::string UninstallSectionModel::confirmationMessage(const UninstallPreview& preview) {
  std::vector<std::string> parts;
  if (!preview.wiredClients.empty()) parts.push_back(counted(preview.wiredClients.size(), "client"));
  const auto targets = mergedTargets(preview.injectedSkillTargets, preview.injectedRuleTargets);
  if (!targets.empty()) parts.push_back("skills/rules from " + counted(targets.size(), "app"));
  if (preview.loginItemActive) parts.emplace_back("launch at login");
  if (parts.empty()) return "Nothing is currently connected.";
  return "Will remove: " + joined(parts) + ".";
}

void UninstallSectionModel::appeared() {
  // Asks for a new preview in the idle phase only, as that is the phase whose contents are drawn
  // from it; showing the section during a run or over a finished report requests nothing.
  if (coordinator_->phase() == Phase::idle) coordinator_->refreshPreview();
}

void UninstallSectionModel::disconnect() { coordinator_->run(); }

void UninstallSectionModel::done() { coordinator_->reset(); }

}  // namespace varno
