#pragma once

#include <QWidget>
#include <map>
#include <string>

#include "ViewModels/Rules/RulesListModel.hpp"
#include "ViewModels/Shell/AppModel.hpp"

class QMenu;

namespace varno {

class SelectableSectionView;

// The rules section over its list model: the rule library as rows or cards after the window's
// list/grid choice, filtered by the section's search text, each with its "Active" switch and a
// menu (right click, or the Menu key once it has the focus) holding "Delete". Picking a rule
// selects it for the inspector; the selection is the window's.
class RulesView final : public QWidget {
 public:
  RulesView(SystemRuleManager& rules, AppModel& appModel, QWidget* parent = nullptr);
  ~RulesView() override;

  RulesListModel& model() { return model_; }
  SelectableSectionView* section() const { return section_; }
  // The menu of one rule: "Delete". The caller shows and deletes it.
  QMenu* makeMenu(const std::string& id, QWidget* parent);
  void refresh();

 private:
  QWidget* makeRow(const std::string& id);
  QWidget* makeCard(const std::string& id, bool selected, std::function<void()> select);
  void openMenu(const std::string& id, QWidget* over, const QPoint& globalPosition);

  AppModel& appModel_;
  RulesListModel model_;
  ObserverList::Token modelToken_;
  AppModel::Token appToken_;
  SelectableSectionView* section_;
  // The rules the list shows, by id: what rows and cards are made from.
  std::map<std::string, RulesListModel::Item> shown_;
  // The rules section's search text, kept while another section shows.
  std::string lastSearch_;
};

}  // namespace varno
