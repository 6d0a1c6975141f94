#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Onboarding/OnboardingModel.hpp"
#include "ViewModels/Onboarding/CopiedFlag.hpp"

namespace varno {

// The review step: the summary of what the run will do with the scan step's selections, the
// clients whose files cannot be read, the clash choices, the progress of the run and its
// failure. While it lives it moves the flow to the finish step when the run completes. Main
// thread only.
class ReviewStepModel {
 public:
  enum class State { summary, resolvingConflicts, ingesting, error };

  // The custom skills card's words.
  static constexpr std::string_view skillsCardText =
      "Skills you added to your tools, copied with all their files into Varno's library and "
      "shared with all your agents. Your own copies stay as they are.";

  struct SummaryCard {
    std::string_view symbol;
    std::string title;
    std::string detail;

    friend bool operator==(const SummaryCard&, const SummaryCard&) = default;
  };

  struct ClashRow {
    std::string sourcePath;
    std::string name;
    std::string detail;  // "Already in your library as ‘<stem>’"
    SkillConflictResolution resolution = SkillConflictResolution::keepBoth;

    friend bool operator==(const ClashRow&, const ClashRow&) = default;
  };

  static constexpr std::string_view title = "Review";
  static constexpr std::string_view subtitle = "Here's what Varno will do when you continue.";
  static constexpr std::string_view flaggedNote =
      "Varno will leave these files untouched and wire the rest. Fix the JSON and continue \u2014 "
      "or copy a report and hand it to an agent.";
  static constexpr std::string_view restoreCallout =
      "You can restore your original setup anytime in Settings.";
  static constexpr std::string_view restoreSymbol = "arrow.uturn.backward";

  static constexpr std::string_view clashTitle = "Some skills already exist";
  static constexpr std::string_view applyToAllLabel = "Apply to all:";
  static constexpr std::string_view clashNote =
      "Keep both imports it under a new name (\u2026-2). Overwrite replaces your existing skill. "
      "Skip keeps yours and doesn't import.";
  // The order of the "Apply to all:" buttons and of the picker.
  static constexpr std::array<SkillConflictResolution, 3> resolutions{
      SkillConflictResolution::keepBoth, SkillConflictResolution::overwrite,
      SkillConflictResolution::skip};

  static constexpr std::string_view ingestingTitle = "Setting up Varno\u2026";
  static constexpr std::string_view ingestingNote =
      "This only takes a moment. Your original setup is backed up first.";

  static constexpr std::string_view errorTitle = "Setup failed";
  static constexpr std::string_view errorNote =
      "Your original setup is safe \u2014 you can retry, or restore it later in Settings.";
  static constexpr std::string_view retryTitle = "Retry";
  static constexpr std::string_view retrySymbol = "arrow.clockwise";
  static constexpr std::string_view errorReportTooltip =
      "Copy a self-contained report you can paste into a coding agent to fix the problem";

  ReviewStepModel(OnboardingModel& model, Dispatcher& dispatcher);
  ~ReviewStepModel();
  ReviewStepModel(const ReviewStepModel&) = delete;
  ReviewStepModel& operator=(const ReviewStepModel&) = delete;

  State state() const;

  // The scan's findings, in its order, of the chosen clients; none before a scan.
  std::vector<AgentFinding> chosen() const;
  // The chosen clients whose configuration cannot be read.
  std::vector<AgentFinding> flaggedChosen() const;
  // The same as the import will report them.
  std::vector<SkippedAgent> flaggedAsSkipped() const;
  // The distinct server names of the chosen clients, the router's own entry left out.
  std::size_t serverCount() const;

  // Servers and agents always; rules and skills when some are chosen; with the vault chosen, the
  // values the import moves into the keyring ("<server> (<VARIABLE>)"), when there are some.
  std::vector<SummaryCard> summaryCards() const;
  // "1 selected agent has a config Varno can't read" / "<n> selected agents have …".
  std::string flaggedTitle() const;
  std::string flaggedMessage() const;
  // One line for each server of the chosen clients that its client switched off in some
  // projects (kept off there, on elsewhere), or that goes into the store switched off because
  // its client lets it offer only some tools, which the store does not know yet.
  std::vector<std::string> switchedOffNotes() const;
  // One line for each local server of the chosen clients that the router will start in
  // another folder than its client did (serverStartFolder: a secret moved into the vault sends
  // it to the home, unless the agent's folder holds a file its bare words name), naming that
  // folder, how to choose the agent's, and what choosing it costs.
  std::vector<std::string> startFolderNotes() const;

  // "<n> skill(s) you're importing share a name with one already in your library. …"
  std::string clashSubtitle() const;
  std::vector<ClashRow> clashRows() const;
  static std::string_view label(SkillConflictResolution resolution);
  // The chosen resolution; keepBoth when there is none.
  SkillConflictResolution resolution(const std::string& sourcePath) const;
  void setResolution(const std::string& sourcePath, SkillConflictResolution resolution);
  // Every listed clash gets `resolution`; other entries stay.
  void setAll(SkillConflictResolution resolution);

  // The model's status, or "Preparing…" while it is empty.
  std::string statusText() const;
  // The progress as a whole percentage, halves away from zero: "13%".
  std::string percentText() const;

  const std::string& errorMessage() const { return model_.phase().message(); }
  // The Markdown report of the error for a coding agent.
  std::string errorReport() const;
  // Runs the import again, without the clash check.
  void retry() { model_.runIngest(); }

  // The copy buttons' label and symbol.
  std::string_view copyLabel() const;
  std::string_view copySymbol() const;
  // The repair request for the flagged clients to put on the clipboard, marking it copied;
  // none (and nothing marked) without flagged clients.
  std::optional<std::string> copyFixReport();
  // The error report to put on the clipboard, marking it copied.
  std::string copyErrorReport();

  // Told when the copy label changes; the rest follows the onboarding model.
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return copiedReport_.addObserver(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { copiedReport_.removeObserver(token); }

 private:
  void phaseChanged();

  OnboardingModel& model_;
  CopiedFlag copiedReport_;
  OnboardingModel::Phase lastPhase_;
  ObserverList::Token phaseToken_;
};

}  // namespace varno
