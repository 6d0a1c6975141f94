#pragma once

#include <functional>
#include <vector>

#include "ViewModels/Rules/RulesSyncModel.hpp"
#include "Views/Rules/RulesSheetKit.hpp"

class QLabel;
class QScrollArea;

namespace varno {

// The sheet that puts the managed rules block into the clients' global rules files, over a
// model of its own made for this presentation: a header with the active-rule count, the safety
// note, one row per client (status badge, preview switch, actions, the open preview and the last
// result) and "Done". Statuses are read from the files at every refresh, and the rows are made
// anew each time, so an action's outcome shows at once.
class RulesSyncSheet final : public RulesSheetFrame {
 public:
  static constexpr int preferredWidth = 520;
  static constexpr int preferredHeight = 560;

  RulesSyncSheet(RulesInjector& injector, SystemRuleManager& rules, std::function<void()> dismiss,
                 QWidget* parent = nullptr);
  ~RulesSyncSheet() override;

  QSize sizeHint() const override { return {preferredWidth, preferredHeight}; }
  QSize minimumSizeHint() const override { return {420, 320}; }

  RulesSyncModel& model() { return model_; }
  void refresh();

 private:
  void rebuildRows(const std::vector<RulesSyncModel::Row>& rows);
  QWidget* makeRow(const RulesSyncModel::Row& row, QWidget* parent);
  QWidget* makeControls(const RulesSyncModel::Row& row, QWidget* parent);
  QWidget* makePreview(const RulesSyncModel::Row& row, QWidget* parent);

  RulesSyncModel model_;
  std::function<void()> dismiss_;
  ObserverList::Token token_;
  QLabel* caption_ = nullptr;
  QScrollArea* scroll_ = nullptr;
};

}  // namespace varno
