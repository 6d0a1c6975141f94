#pragma once

#include <QWidget>
#include <functional>

#include "ViewModels/Rules/RulesListModel.hpp"

namespace varno {

// What a rule's row and card share: the menu they open (a right click, or the section's menu keys
// on their cell) and the action that selects them.
class RuleCell : public QWidget {
 public:
  using OpenMenu = std::function<void(QWidget* over, const QPoint& globalPosition)>;

  RuleCell(std::function<void()> onSelect, OpenMenu openMenu, QWidget* parent = nullptr);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

  std::function<void()> onSelect_;

 private:
  OpenMenu openMenu_;
};

// A rule's row in the list: its symbol, the file name over the editor, the token estimate and
// the mini "Active" switch, which writes through `onSetActive`.
class RuleRow final : public RuleCell {
 public:
  RuleRow(const RulesListModel::Item& item, std::function<void()> onSelect,
          std::function<void(bool)> onSetActive, OpenMenu openMenu, QWidget* parent = nullptr);
};

// A rule's card in the grid: symbol and file name, the editor chip and the estimate, a divider,
// then "Active" and its switch, on a rounded panel with the selected look. A click selects it.
class RuleCard final : public RuleCell {
 public:
  RuleCard(const RulesListModel::Item& item, bool isSelected, std::function<void()> onSelect,
           std::function<void(bool)> onSetActive, OpenMenu openMenu, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace varno
