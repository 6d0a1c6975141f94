/*
 * Turns a set of ticked file names into the rules an export copies, and the outcome into the
 * sheet's closing texts. Rows, counts, button state and the export itself match those names
 * against the manager's current list. Library changes and tick changes both reach this model's
 * observers.
 */
#include "ViewModels/Rules/RulesExportModel.hpp"

#include "QuorlMCPStore/Text/TextJoin.hpp"
#include "ViewModels/Rules/RuleCountText.hpp"

namespace varno {

RulesExportModel::RulesExportModel(SystemRuleManager& manager, ChooseFolder chooseFolder)
    : manager_(manager),
      chooseFolder_(std::move(chooseFolder)),
      managerToken_(manager.addObserver([this] { observers_.notify(); })) {
  tick([](const SystemRule& rule) { return rule.isActive; });
}

// The manager's callback captures this, so it has to be removed before the object goes.
RulesExportModel::~RulesExportModel() { manager_.removeObserver(managerToken_); }

std::vector<RulesExportModel::Row> RulesExportModel::rows() const {
  std::vector<Row> rows;
  for (const auto& rule : manager_.rules()) {
    rows.push_back({rule.filename, rule.editor.empty() ? "Generic" : rule.editor,
                    ticked_.contains(rule.filename), rule.isActive});
  }
  return rows;
}

std::vector<SystemRule> RulesExportModel::tickedRules() const {
  std::vector<SystemRule> rules;
  // Walking the library rather than the set leaves out names that are no longer listed: three
  // ticks with one file gone give two rules, and the button reads "Export 2…".
  for (const auto& rule : manager_.rules()) {
    if (ticked_.contains(rule.filename)) rules.push_back(rule);
  }
  return rules;
}

std::string RulesExportModel::countLine() const {
  return std::to_string(tickedRules().size()) + " of " + std::to_string(manager_.rules().size()) +
         " selected";
}

void RulesExportModel::tick(const std::function<bool(const SystemRule&)>& which) {
  // The whole set is replaced, so single ticks made earlier don't outlast a choice of all, active
  // or none.
  ticked_.clear();
  for (const auto& rule : manager_.rules()) {
    if (which(rule)) ticked_.insert(rule.filename);
  }
  observers_.notify();
}

void RulesExportModel::selectAll() {
  tick([](const SystemRule&) { return true; });
}

void RulesExportModel::selectActive() {
  tick([](const SystemRule& rule) { return rule.isActive; });
}

void RulesExportModel::selectNone() {
  tick([](const SystemRule&) { return false; });
}

void RulesExportModel::setTicked(const std::string& filename, bool ticked) {
  if (ticked) {
    ticked_.insert(filename);
  } else {
    ticked_.erase(filename);
  }
  observers_.notify();
}

std::string RulesExportModel::exportButtonTitle() const {
  return "Export " + std::to_string(tickedRules().size()) + "\u2026";
}

bool RulesExportModel::isExportEnabled() const { return !tickedRules().empty(); }

void RulesExportModel::runExport() {
  // The list is taken before the chooser opens, so the count in its message matches the rules
  // handed to the manager even if the library reloads meanwhile.
  const auto rules = tickedRules();
  if (!chooseFolder_) return;
  const auto folder = chooseFolder_(FolderRequest{
      "Export Here", "Choose a folder to export " + ruleCountText(rules.size()) + " into."});
  if (!folder) return;
  auto exported = manager_.exportRules(rules, *folder);
  result_ = Result{static_cast<int>(exported.exported.size()), std::move(exported.failed)};
  observers_.notify();
}

std::string RulesExportModel::resultHeadline() const {
  return "Exported " + ruleCountText(result_ ? result_->exported : 0);
}

std::optional<std::string> RulesExportModel::failedLine() const {
  // No result and an empty failure list both give nullopt, which resultSymbol and resultTint read
  // as success.
  if (!result_ || result_->failed.empty()) return std::nullopt;
  return "Couldn't copy: " + joinText(result_->failed, ", ");
}

std::string_view RulesExportModel::resultSymbol() const {
  return failedLine() ? "exclamationmark.triangle.fill" : "checkmark.circle.fill";
}

RulesTint RulesExportModel::resultTint() const {
  return failedLine() ? RulesTint::orange : RulesTint::green;
}

}  // namespace varno
