#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "ViewModels/Rules/FolderChoice.hpp"
#include "ViewModels/Rules/RulesTint.hpp"

namespace varno {

// The rules export sheet: tick rules of the library, pick a folder, copy their files there, see
// what was copied. Ticks are kept by file name, so a reload of the library while the sheet is
// open (which gives every rule a new id) keeps them, and the counts only ever name rules that an
// export would copy. Main thread only.
class RulesExportModel {
 public:
  struct Row {
    std::string filename;
    // The rule's editor, "Generic" when it has none.
    std::string editor;
    bool isTicked = false;
    // Shows the "Active" pill.
    bool isActive = false;

    bool operator==(const Row&) const = default;
  };

  struct Result {
    int exported = 0;
    std::vector<std::string> failed;
  };

  static constexpr std::string_view headerSymbol = "square.and.arrow.up.on.square";
  static constexpr std::string_view title = "Export Rules";
  static constexpr std::string_view subtitle = "Copy selected rules as files into a folder.";
  static constexpr std::string_view rowSymbol = "doc.text";
  static constexpr std::string_view activePill = "Active";
  static constexpr std::string_view allTitle = "All";
  static constexpr std::string_view activeTitle = "Active";
  static constexpr std::string_view noneTitle = "None";
  static constexpr std::string_view cancelTitle = "Cancel";
  static constexpr std::string_view doneTitle = "Done";

  // Opens with the active rules ticked.
  RulesExportModel(SystemRuleManager& manager, ChooseFolder chooseFolder);
  ~RulesExportModel();
  RulesExportModel(const RulesExportModel&) = delete;
  RulesExportModel& operator=(const RulesExportModel&) = delete;

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // One row per library rule, in library order.
  std::vector<Row> rows() const;
  // "<ticked> of <rules> selected".
  std::string countLine() const;
  void selectAll();
  // Replaces the ticks by the active rules.
  void selectActive();
  void selectNone();
  void setTicked(const std::string& filename, bool ticked);

  // "Export <ticked>…", enabled only with something ticked.
  std::string exportButtonTitle() const;
  bool isExportEnabled() const;
  // Asks for a folder and copies the ticked rules there; a cancelled choice changes nothing.
  void runExport();

  // Set once an export has run: the sheet then shows the result and "Done".
  const std::optional<Result>& result() const { return result_; }
  // "Exported <n> rule" or "… rules".
  std::string resultHeadline() const;
  // "Couldn't copy: a.md, b.md", only when something failed.
  std::optional<std::string> failedLine() const;
  std::string_view resultSymbol() const;
  RulesTint resultTint() const;

 private:
  // The listed rules whose file name is ticked, in library order.
  std::vector<SystemRule> tickedRules() const;
  void tick(const std::function<bool(const SystemRule&)>& which);

  SystemRuleManager& manager_;
  ChooseFolder chooseFolder_;
  ObserverList::Token managerToken_;
  std::set<std::string> ticked_;
  std::optional<Result> result_;
  ObserverList observers_;
};

}  // namespace varno
