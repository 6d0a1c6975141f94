#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Managers/Onboarding/OnboardingModel.hpp"
#include "ViewModels/Onboarding/CopiedFlag.hpp"

namespace varno {

// The finish step: the one-sentence summary of the import, the clients it left out with their
// repair request, and the import's notes. It reads only the model's ingest report and changes
// nothing but the clipboard. Main thread only.
class FinishStepModel {
 public:
  static constexpr std::string_view title = "Varno is ready";
  static constexpr std::string_view symbol = "checkmark.circle.fill";
  static constexpr std::string_view skippedNote =
      "Varno left these files untouched. Fix the JSON and run setup again \u2014 or copy a report "
      "and hand it to an agent to fix for you.";
  static constexpr std::string_view notesTitle = "A couple of notes";
  static constexpr std::string_view copyNotesLabel = "Copy notes";
  static constexpr std::string_view copyNotesTooltip = "Copy these notes to the clipboard";

  FinishStepModel(const OnboardingModel& model, Dispatcher& dispatcher);

  std::string summaryLine() const;

  // The skipped clients' block, shown when the report lists some.
  bool showsSkipped() const;
  // "1 agent wasn't wired" / "<k> agents weren't wired".
  std::string skippedTitle() const;
  std::string skippedMessage() const;

  // The keyring block, shown when the import moved values into the vault: one line per value,
  // "<server>: <VARIABLE>", with " (stored as <NAME>)" when it went under another name.
  static constexpr std::string_view movedTitle = "Moved into your system keyring";
  static constexpr std::string_view movedSymbol = "key.fill";
  bool showsMovedSecrets() const;
  std::string movedMessage() const;

  // The notes block, shown when the report has warnings.
  bool showsNotes() const;
  // Each warning after a bullet, one per line.
  std::string notesMessage() const;

  std::string_view notesCopyLabel() const;
  std::string_view notesCopySymbol() const;
  std::string_view reportCopyLabel() const;
  std::string_view reportCopySymbol() const;

  // The warnings as they are, one per line (empty without a report), to put on the clipboard;
  // marks the notes copied.
  std::string copyNotes();
  // The repair request for the skipped clients, marking it copied; none (and nothing marked)
  // when no client was skipped.
  std::optional<std::string> copyFixReport();

  // Told when a copy label changes; the rest follows the onboarding model.
  ObserverList::Token addObserver(ObserverList::Observer observer);
  void removeObserver(ObserverList::Token token);

 private:
  const OnboardingModel& model_;
  CopiedFlag copied_;
  CopiedFlag copiedReport_;
  ObserverList observers_;
};

}  // namespace varno
