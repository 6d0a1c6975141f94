/*
 * Keeps a copy of the rule on display next to an editable draft, and decides at each refresh
 * whether incoming text may replace that draft. Flag changes, saves and deployments go through the
 * rule manager, while deletion goes to the callback passed in. Saving leaves the shown copy alone,
 * so the saved text arrives with a later show.
 */
#include "ViewModels/Rules/RuleInspectorModel.hpp"

namespace varno {
namespace {

// The folder's own name, also when the chooser answers it with a trailing "/".
std::string lastPathComponent(const std::filesystem::path& folder) {
  // A path ending in a slash has an empty filename, so "/work/app/" is first cut to "/work/app",
  // which yields "app".
  std::string text = folder.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return std::filesystem::path(text).filename().string();
}

}  // namespace

RuleInspectorModel::RuleInspectorModel(SystemRuleManager& manager, std::function<void()> onDelete,
                                       ChooseFolder chooseFolder)
    : manager_(manager), onDelete_(std::move(onDelete)), chooseFolder_(std::move(chooseFolder)) {}

void RuleInspectorModel::show(const SystemRule& rule) {
  // Every reload gives the rules new ids; the same file after a reload (a save, a change made
  // elsewhere) is still the rule being edited.
  const bool sameFile = rule_ && rule_->filename == rule.filename;
  const bool switched = rule_ && rule_->id != rule.id && !sameFile;
  // This has to run before rule_ is replaced, because it compares the draft with the old text. If
  // the file reloads under a new id, a draft B over old text A stays, while an unedited draft A
  // takes the new text.
  const bool unsavedEdit = sameFile && draftContent_ != rule_->content;
  rule_ = rule;
  if (loadedRuleID_ != rule.id) {
    if (!unsavedEdit) draftContent_ = rule.content;
    loadedRuleID_ = rule.id;
  }
  if (switched) editorExpanded_ = false;
  observers_.notify();
}

std::string RuleInspectorModel::title() const { return rule_ ? rule_->filename : std::string(); }

std::string RuleInspectorModel::subtitle() const {
  return std::to_string(rule_ ? rule_->estimatedTokens : 0) + " tok";
}

std::string RuleInspectorModel::editorChip() const {
  return rule_ ? rule_->editor : std::string();
}

bool RuleInspectorModel::isActive() const { return rule_ && rule_->isActive; }

void RuleInspectorModel::setActive(bool active) {
  if (!rule_) return;
  SystemRule changed = *rule_;
  changed.isActive = active;
  // The shown copy changes before the manager is called, so isActive already gives the new flag if
  // that call leads back here.
  rule_ = changed;
  manager_.updateRule(changed);
  observers_.notify();
}

void RuleInspectorModel::setDraftContent(std::string text) {
  draftContent_ = std::move(text);
  observers_.notify();
}

void RuleInspectorModel::setEditorExpanded(bool expanded) {
  editorExpanded_ = expanded;
  observers_.notify();
}

std::string RuleInspectorModel::deployExplanation() const {
  return "Use the Deploy button below to copy this rule into a workspace using " + editorChip() +
         "'s convention.";
}

bool RuleInspectorModel::isSaveEnabled() const { return rule_ && draftContent_ != rule_->content; }

void RuleInspectorModel::save() {
  if (!rule_) return;
  SystemRule edited = *rule_;
  edited.content = draftContent_;
  // rule_ still holds the old text here, so when the reloaded file is shown the draft counts as
  // edited and is kept.
  manager_.saveRule(edited);
}

void RuleInspectorModel::deploy() {
  if (!rule_ || !chooseFolder_) return;
  const auto folder = chooseFolder_(FolderRequest{
      "Deploy Here", "Choose a workspace folder to deploy \u201c" + rule_->filename + "\u201d."});
  if (!folder) return;
  const auto deployed = manager_.deployRuleToWorkspace(*rule_, *folder);
  const std::string name = lastPathComponent(*folder);
  deployFailed_ = !deployed.deployed;
  deployNote_ = deployed.deployed ? "Deployed to " + name + "."
                                  : "Couldn't deploy to " + name + ": " + deployed.reason;
  observers_.notify();
}

void RuleInspectorModel::deleteRule() {
  if (onDelete_) onDelete_();
}

}  // namespace varno
