#pragma once

#include <QWidget>
#include <functional>

#include "ViewModels/Rules/RulesListModel.hpp"

namespace varno {

// What a rule's row and card share: the menu they open (right click, or the Menu key while they
// have the focus), the keys that select them and the ring that shows the focus.
class RuleCell : public QWidget {
 public:
  using OpenMenu = std::function<void(QWidget* over, const QPoint& globalPosition)>;

  RuleCell(std::function<void()> onSelect, OpenMenu openMenu, double radius,
           QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintFocus(QPainter& painter) const;

  std::function<void()> onSelect_;

 private:
  OpenMenu openMenu_;
  double radius_;
};

// A rule's row in the list: its symbol, the file name over the editor, the token estimate and
// the mini "Active" switch, which writes through `onSetActive`.
class RuleRow final : public RuleCell {
 public:
  RuleRow(const RulesListModel::Item& item, std::function<void()> onSelect,
          std::function<void(bool)> onSetActive, OpenMenu openMenu, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A rule's card in the grid: symbol and file name, the editor chip and the estimate, a divider,
// then "Active" and its switch, on a rounded panel with the selected look. A click (or Space or
// Return while it has the focus) selects it.
class RuleCard final : public RuleCell {
 public:
  RuleCard(const RulesListModel::Item& item, bool isSelected, std::function<void()> onSelect,
           std::function<void(bool)> onSetActive, OpenMenu openMenu, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace varno
