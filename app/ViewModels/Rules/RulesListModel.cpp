/*
 * Answers what the rules section shows by reading the manager's current list at each call, so no
 * filtered copy has to be kept up to date. Edits go back to the manager by rule id, and its
 * notifications are passed on to this model's observers. The selection is reached through two
 * callbacks, either of which may be unset.
 */
#include "ViewModels/Rules/RulesListModel.hpp"

#include <algorithm>

#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "ViewModels/Rules/RuleCountText.hpp"

namespace varno {

RulesListModel::RulesListModel(SystemRuleManager& manager, Selection selection)
    : manager_(manager),
      selection_(std::move(selection)),
      managerToken_(manager.addObserver([this] { observers_.notify(); })) {}

RulesListModel::~RulesListModel() { manager_.removeObserver(managerToken_); }

std::vector<SystemRule> RulesListModel::visibleRules(std::string_view searchText) const {
  if (trimSpacesAndTabs(searchText).empty()) return manager_.rules();
  // Trimming only decides whether the text is blank; the needle keeps its spaces. "READ" finds
  // "readme.md", but " read" needs a space before the word.
  const std::string needle = unicodeLowercase(searchText);
  std::vector<SystemRule> visible;
  for (const auto& rule : manager_.rules()) {
    if (unicodeLowercase(rule.filename).find(needle) != std::string::npos ||
        unicodeLowercase(rule.editor).find(needle) != std::string::npos) {
      visible.push_back(rule);
    }
  }
  return visible;
}

bool RulesListModel::showsEmptyState(std::string_view searchText) const {
  return visibleRules(searchText).empty();
}

RulesListModel::EmptyState RulesListModel::emptyState(std::string_view searchText) const {
  // A blank search hides no rule, so it gets the general text too; the no-match text needs both
  // rules and a real search.
  if (manager_.rules().empty() || trimSpacesAndTabs(searchText).empty()) {
    return {std::string(emptyTitle), emptySymbol, std::string(emptyDescription)};
  }
  return {std::string(noMatchTitle), noMatchSymbol,
          "No rules match \u201c" + std::string(searchText) + "\u201d."};
}

RulesListModel::Item RulesListModel::item(const SystemRule& rule) {
  Item item;
  item.id = rule.id;
  item.filename = rule.filename;
  item.editor = rule.editor;
  item.symbol = rule.isActive ? "doc.text.fill" : "doc.text";
  item.symbolTint = rule.isActive ? RulesTint::accent : RulesTint::secondary;
  item.tokens = std::to_string(rule.estimatedTokens) + " tok";
  item.isActive = rule.isActive;
  item.activeHelp = rule.isActive ? "Active \u2014 counted toward the budget" : "Inactive";
  return item;
}

void RulesListModel::setActive(const std::string& id, bool active) {
  const auto& rules = manager_.rules();
  const auto found = std::find_if(rules.begin(), rules.end(),
                                  [&](const SystemRule& rule) { return rule.id == id; });
  if (found == rules.end()) return;
  // The change is made on a copy because the manager hands out its list as const; updateRule is
  // what stores the flag.
  SystemRule changed = *found;
  changed.isActive = active;
  manager_.updateRule(changed);
}

void RulesListModel::deleteRule(const std::string& id) {
  // The selection is cleared first, so that observers told of the deletion don't find it still
  // pointing at the removed rule.
  if (selection_.get && selection_.get() == id && selection_.set) selection_.set(std::nullopt);
  manager_.deleteRule(id);
}

std::optional<SystemRule> RulesListModel::selectedRule() const {
  const RuleID id = selection_.get ? selection_.get() : std::nullopt;
  if (!id) return std::nullopt;
  // A selected id can outlast its rule, for example after a reload gives out new ids; it then
  // counts as no selection.
  for (const auto& rule : manager_.rules()) {
    if (rule.id == *id) return rule;
  }
  return std::nullopt;
}

std::string RulesListModel::placeholderSummary() const {
  return ruleCountText(manager_.rules().size());
}

}  // namespace varno
