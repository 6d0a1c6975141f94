#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Models/SystemRule.hpp"
#include "ViewModels/Rules/RulesTint.hpp"

namespace varno {

// The rules section: the rule library as rows or cards, filtered by the section's search text,
// with an "Active" switch and "Delete" per rule, and the inspector column's placeholder when no
// listed rule is selected. The selection lives in the main window's navigation state; this
// model reads and writes it through `Selection`. Main thread only.
class RulesListModel {
 public:
  using RuleID = std::optional<std::string>;
  // The main window's selected rule id, read and written.
  struct Selection {
    std::function<RuleID()> get;
    std::function<void(RuleID)> set;
  };

  // What a row and a card show of one rule.
  struct Item {
    std::string id;
    std::string filename;
    std::string editor;
    // "doc.text.fill" in the accent colour when active, else "doc.text" in secondary.
    std::string_view symbol;
    RulesTint symbolTint = RulesTint::secondary;
    // "<estimate> tok".
    std::string tokens;
    bool isActive = false;
    // The switch's hover help.
    std::string_view activeHelp;
  };

  static constexpr std::string_view emptyTitle = "No Rules";
  static constexpr std::string_view emptySymbol = "doc.text";
  static constexpr std::string_view emptyDescription =
      "Rules are standing instructions injected into every wired agent. Add one by dropping a "
      "Markdown file into ~/.agent/rules/ \u2014 it'll appear here to toggle per agent.";
  static constexpr int gridMin = 260;
  static constexpr int gridMax = 380;
  static constexpr std::string_view activeLabel = "Active";
  static constexpr std::string_view editorChipHelp = "Inferred target editor";
  static constexpr std::string_view deleteTitle = "Delete";
  static constexpr std::string_view deleteSymbol = "trash";
  static constexpr std::string_view placeholderSymbol = "doc.text";
  static constexpr std::string_view placeholderTitle = "No Rule Selected";
  static constexpr std::string_view noMatchTitle = "No Matches";
  static constexpr std::string_view noMatchSymbol = "magnifyingglass";

  // What the list shows in place of rows.
  struct EmptyState {
    std::string title;
    std::string_view symbol;
    std::string description;
  };

  RulesListModel(SystemRuleManager& manager, Selection selection);
  ~RulesListModel();
  RulesListModel(const RulesListModel&) = delete;
  RulesListModel& operator=(const RulesListModel&) = delete;

  // Told after every change of the library.
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // Every rule when the search text is blank (spaces and tabs only); else, in library order, the
  // rules whose lower-cased file name or editor contains the lower-cased text as typed.
  std::vector<SystemRule> visibleRules(std::string_view searchText) const;
  // The empty state shows when nothing is visible.
  bool showsEmptyState(std::string_view searchText) const;
  // An empty library shows "No Rules" with the hint to add one; a library whose rules the search
  // all leaves out says so instead ("No rules match “<text as typed>”."), since the hint would
  // tell the user to add rules they already have.
  EmptyState emptyState(std::string_view searchText) const;
  static Item item(const SystemRule& rule);

  // Passes a copy of the rule with the new flag to the library; an id no longer listed does
  // nothing.
  void setActive(const std::string& id, bool active);
  // Clears the selection when it is this rule, then deletes it (into the trash).
  void deleteRule(const std::string& id);

  // The rule the inspector column shows: the listed rule with the selected id, if any.
  std::optional<SystemRule> selectedRule() const;
  // The placeholder's summary: "<n> rule" or "<n> rules".
  std::string placeholderSummary() const;

 private:
  SystemRuleManager& manager_;
  Selection selection_;
  ObserverList::Token managerToken_;
  ObserverList observers_;
};

}  // namespace varno
