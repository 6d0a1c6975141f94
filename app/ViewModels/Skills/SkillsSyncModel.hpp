#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/SkillSync.hpp"
#include "Managers/Skills/SkillTarget.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "ViewModels/Skills/SkillsTint.hpp"

namespace varno {

// The skills sync sheet: one row per client skills target with where the client keeps its
// skills, whether they are linked, a preview of what a sync would do skill by skill, the user's
// choice for each conflicting skill, and sync and remove, one target at a time. Statuses, plans
// and conflicts are what the injector's last look at the clients found (SkillsInjector::
// knownStates): the sheet asks for a new look when it opens, and the injector looks again after
// every sync, removal and library change. Syncs and removals run on the injector's worker and
// their results come back through the dispatcher; while one runs, no other can be started. The
// sheet keeps only its view state (results, open previews, overwrite choices, the pending
// confirmation, the action running), by target id, for as long as it is shown. Main thread
// only, as the injector is.
class SkillsSyncModel {
 public:
  // The capsule beside a target: a dot and a label in the status's colour.
  struct Badge {
    std::string label;
    SkillsTint tint = SkillsTint::secondary;

    bool operator==(const Badge&) const = default;
  };

  enum class ButtonAction { none, sync, remove };

  struct Button {
    std::string title;
    // Prominent buttons are filled; the others bordered.
    bool isProminent = false;
    bool isEnabled = true;
    ButtonAction action = ButtonAction::none;

    bool operator==(const Button&) const = default;
  };

  // One entry of an open preview, in plan order: a plan line, or a conflict with its switch.
  struct PreviewEntry {
    std::string skillName;
    SkillActionKind kind = SkillActionKind::link;
    std::string symbol;
    SkillsTint tint = SkillsTint::secondary;
    std::string text;
    // Conflicts only: whether the user chose to replace their own folder, and the switch's label.
    bool isChosen = false;
    std::string switchLabel;
    SkillsTint switchTint = SkillsTint::secondary;

    bool operator==(const PreviewEntry&) const = default;
  };

  struct Preview {
    // In place of the entries when there is nothing to sync.
    std::optional<std::string> emptyText;
    std::vector<PreviewEntry> entries;

    bool operator==(const Preview&) const = default;
  };

  struct Row {
    std::string id;
    std::string displayName;
    std::string symbol;
    SkillTargetMode mode = SkillTargetMode::sharedDir;
    // The skills folder (the plug-in folder) with the home folder written as "~".
    std::string path;
    SkillSyncStatus status = SkillSyncStatus::clientMissing;
    // Until the first look at the clients is back: only the title line and a "Checking…" badge.
    bool isChecking = false;
    Badge badge;
    // "<n> conflict(s)": a present shared-folder target with at least one conflict.
    std::optional<std::string> conflictBadge;
    // The line where the controls would be (a missing client) or beside the plug-in's buttons.
    std::optional<std::string> note;
    SkillsTint noteTint = SkillsTint::secondary;
    // Present shared-folder targets only.
    bool showsPreviewToggle = false;
    std::string previewToggleTitle;
    std::string previewToggleSymbol;
    // A linked plug-in: "Linked (<n> skill(s))" before its button, in green.
    std::optional<std::string> linkedLabel;
    std::vector<Button> buttons;
    // While the preview toggle shows and the target's preview is open.
    std::optional<Preview> preview;
    // The outcome of the last action on this target.
    std::optional<SkillActionResult> result;
    // While a sync or removal of this target runs: "Linking…" or "Removing…".
    std::optional<std::string> progress;
    // The last row has no divider under it.
    bool isLast = false;

    bool operator==(const Row&) const = default;
  };

  static constexpr std::string_view headerSymbol = "arrow.triangle.2.circlepath";
  static constexpr std::string_view title = "Sync Skills to Clients";
  static constexpr std::string_view bannerSymbol = "checkmark.shield.fill";
  static constexpr std::string_view bannerText =
      "Only symlinks Varno created are managed; your own skills are never touched or deleted. "
      "Same-named skills are skipped, and real folders are backed up before any replace.";
  static constexpr std::string_view doneTitle = "Done";
  static constexpr std::string_view conflictSymbol = "exclamationmark.triangle.fill";
  static constexpr std::string_view confirmTitle = "Replace your own skills?";
  static constexpr std::string_view confirmAction = "Replace and back up";
  static constexpr std::string_view cancelAction = "Cancel";
  static constexpr std::string_view checkingLabel = "Checking\u2026";
  static constexpr std::string_view linkingText = "Linking\u2026";
  static constexpr std::string_view removingText = "Removing\u2026";

  SkillsSyncModel(SkillsInjector& injector, AgentSkillManager& skills);
  ~SkillsSyncModel();
  SkillsSyncModel(const SkillsSyncModel&) = delete;
  SkillsSyncModel& operator=(const SkillsSyncModel&) = delete;

  // Told when the sheet's content changed: its own state, or a change published by the injector
  // or the skill library.
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  int activeSkillCount() const;
  // "<n> active skill(s) linked live via symlinks (edits propagate automatically)."
  std::string headerCaption() const;
  // One row per injector target, in the targets' order.
  std::vector<Row> rows() const;

  // Opens or closes the target's preview.
  void toggle(const std::string& id);
  const std::set<std::string>& expanded() const { return expanded_; }

  // The skills the user chose to replace that still conflict now; a choice for a name that
  // stopped conflicting drops out by itself.
  std::set<std::string> chosenOverwrites(const std::string& id) const;
  bool isOverwriteChosen(const std::string& id, const std::string& name) const;
  void setOverwrite(const std::string& id, const std::string& name, bool chosen);

  // "Link" and "Relink": syncs at once when no overwrite is chosen, else waits for the user's
  // confirmation (the one pending for the whole sheet).
  void requestSync(const std::string& id);
  const std::optional<std::string>& confirmingTarget() const { return confirmingTarget_; }
  std::string confirmMessage(const std::string& id) const;
  // The confirmation's "Replace and back up": syncs the pending target.
  void confirm();
  // Any other way the confirmation closes.
  void cancelConfirmation();

  // Links the active skills into the target, replacing the chosen conflicts, and keeps the
  // outcome as the target's result once the worker hands it back. Nothing while an action runs.
  void performSync(const std::string& id);
  // Takes the application's links (or the plug-in) out of the target, keeping the outcome.
  void remove(const std::string& id);
  // The target whose sync or removal runs now.
  const std::optional<std::string>& workingTarget() const { return workingTarget_; }
  // Raised after every sync and removal: the view rebuilds every row.
  int refreshToken() const { return refreshToken_; }
  const std::map<std::string, SkillActionResult>& results() const { return results_; }

  static Badge statusBadge(SkillSyncStatus status);
  // For a folder other clients read too: which client keeps its own skill of which names,
  // "<client> keeps its own `a`, `b` (not linked here)."; nullopt when none does.
  static std::optional<std::string> keptNote(const std::vector<SkillAction>& plan);
  // The preview's text of a plan action that is not a conflict.
  static std::string line(const SkillAction& action);
  static std::string_view resultSymbol(const SkillActionResult& result);
  static SkillsTint resultSymbolTint(const SkillActionResult& result);
  static SkillsTint resultMessageTint(const SkillActionResult& result);

 private:
  using TargetState = SkillsInjector::TargetState;

  std::optional<SkillTarget> target(const std::string& id) const;
  // What the injector's last look found for the target; null before the first.
  const TargetState* stateOf(const std::string& id) const;
  Row row(const SkillTarget& target, bool isLast) const;
  void shareDirControls(const SkillTarget& target, const TargetState& state, Row& row) const;
  void pluginControls(const TargetState& state, Row& row) const;
  Preview preview(const SkillTarget& target, const TargetState& state) const;
  std::string syncMessage(const SkillTarget& target,
                          const SkillsInjector::SyncOutcome& outcome) const;
  std::string removeMessage(const SkillTarget& target,
                            const SkillsInjector::SyncOutcome& outcome) const;
  // The number of active skills the plug-in links: all of them while it is linked, else none.
  int pluginLinkedCount(SkillSyncStatus status) const;
  // Keeps the outcome of the action that ran on the target.
  void finish(const std::string& id, SkillActionResult result);

  SkillsInjector& injector_;
  AgentSkillManager& skills_;
  ObserverList::Token injectorToken_;
  ObserverList::Token skillsToken_;
  std::map<std::string, SkillActionResult> results_;
  std::set<std::string> expanded_;
  std::map<std::string, std::set<std::string>> overwriteChoices_;
  std::optional<std::string> confirmingTarget_;
  std::optional<std::string> workingTarget_;
  ButtonAction workingAction_ = ButtonAction::none;
  int refreshToken_ = 0;
  ObserverList observers_;
  // The workers' results are handed back only while the model is there.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace varno
