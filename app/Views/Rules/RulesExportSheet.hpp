#pragma once

#include <functional>
#include <vector>

#include "ViewModels/Rules/RulesExportModel.hpp"
#include "Views/Rules/RulesSheetKit.hpp"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace varno {

// The sheet that copies ticked rules as files into a folder the user picks, over a model of its
// own made for this presentation: the count line with "All", "Active" and "None", one row per
// rule with its tick, "Cancel" and "Export <n>…"; once the export ran, what was copied and what
// was not, and "Done".
class RulesExportSheet final : public RulesSheetFrame {
 public:
  static constexpr int preferredWidth = 460;
  static constexpr int preferredHeight = 540;

  RulesExportSheet(SystemRuleManager& rules, ChooseFolder chooseFolder,
                   std::function<void()> dismiss, QWidget* parent = nullptr);
  ~RulesExportSheet() override;

  QSize sizeHint() const override { return {preferredWidth, preferredHeight}; }
  QSize minimumSizeHint() const override { return {360, 320}; }

  RulesExportModel& model() { return model_; }
  void refresh();

 private:
  void rebuildRows(const std::vector<RulesExportModel::Row>& rows);

  RulesExportModel model_;
  std::function<void()> dismiss_;
  ObserverList::Token token_;
  QStackedWidget* pages_ = nullptr;
  QWidget* picker_ = nullptr;
  QWidget* resultPage_ = nullptr;
  QLabel* count_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QLabel* resultSymbol_ = nullptr;
  QLabel* resultHeadline_ = nullptr;
  QLabel* failed_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* done_ = nullptr;
  std::vector<RulesExportModel::Row> shownRows_;
  bool rowsShown_ = false;
};

}  // namespace varno
