#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Models/SystemRule.hpp"
#include "ViewModels/Rules/FolderChoice.hpp"
#include "ViewModels/Rules/RulesTint.hpp"

namespace varno {

// The inspector column of the selected rule: title block, "Active" switch, the rule's text as a
// draft with "Save", "Deploy…" into a workspace folder, and "Delete". The main window shows it
// with the current rule at every refresh; the draft belongs to the rule id it was loaded from,
// so a refresh never overwrites an edit in progress. Main thread only.
class RuleInspectorModel {
 public:
  static constexpr std::string_view activeLabel = "Active";
  static constexpr std::string_view editorTitle = "Rule text";
  static constexpr int editorCollapsedHeight = 200;
  static constexpr std::string_view deployHeader = "Deploy";
  static constexpr std::string_view deleteTitle = "Delete";
  static constexpr std::string_view deleteSymbol = "trash";
  static constexpr std::string_view deployTitle = "Deploy…";
  static constexpr std::string_view deploySymbol = "square.and.arrow.down";
  static constexpr std::string_view saveTitle = "Save";
  static constexpr std::string_view saveSymbol = "checkmark";

  // `onDelete` is the main window's delete (it clears the selection, then deletes the rule).
  RuleInspectorModel(SystemRuleManager& manager, std::function<void()> onDelete,
                     ChooseFolder chooseFolder);
  RuleInspectorModel(const RuleInspectorModel&) = delete;
  RuleInspectorModel& operator=(const RuleInspectorModel&) = delete;

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // Shows `rule`. The first rule, or a rule with another id, loads its text into the draft;
  // another rule also collapses the editor and drops the unsaved draft of the previous one. The
  // same file under a new id (a reload) keeps an unsaved draft and the editor as they were.
  void show(const SystemRule& rule);
  const std::optional<SystemRule>& rule() const { return rule_; }
  const std::optional<std::string>& loadedRuleID() const { return loadedRuleID_; }

  // The title block: the file name, "<estimate> tok" and the editor chip.
  std::string title() const;
  std::string subtitle() const;
  std::string editorChip() const;

  bool isActive() const;
  // Passes a copy of the shown rule with the new flag to the rule library.
  void setActive(bool active);

  const std::string& draftContent() const { return draftContent_; }
  void setDraftContent(std::string text);

  // While expanded the editor fills the inspector: the switch and the deploy section are hidden
  // and the middle part does not scroll.
  bool editorExpanded() const { return editorExpanded_; }
  void setEditorExpanded(bool expanded);
  bool showsSwitchAndDeploy() const { return !editorExpanded_; }
  bool scrollsContent() const { return !editorExpanded_; }

  // "Use the Deploy button below to copy this rule into a workspace using <editor>'s
  // convention."
  std::string deployExplanation() const;
  // Set after every completed folder choice; never cleared. "Deployed to <folder>.", or
  // "Couldn't deploy to <folder>: <reason>" when nothing was written (then shown in red).
  const std::optional<std::string>& deployNote() const { return deployNote_; }
  RulesTint deployNoteTint() const { return deployFailed_ ? RulesTint::red : RulesTint::secondary; }

  // Enabled only while the draft differs from the shown rule's text.
  bool isSaveEnabled() const;
  // Saves the draft as the rule's text (the library reloads, which gives every rule a new id).
  void save();
  // Asks for a workspace folder and copies the rule there; a cancelled choice changes nothing.
  void deploy();
  void deleteRule();

 private:
  SystemRuleManager& manager_;
  std::function<void()> onDelete_;
  ChooseFolder chooseFolder_;
  std::optional<SystemRule> rule_;
  std::optional<std::string> deployNote_;
  bool deployFailed_ = false;
  std::string draftContent_;
  std::optional<std::string> loadedRuleID_;
  bool editorExpanded_ = false;
  ObserverList observers_;
};

}  // namespace varno
