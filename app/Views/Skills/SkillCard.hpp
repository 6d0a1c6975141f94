#pragma once

#include <QWidget>
#include <functional>

#include "ViewModels/Skills/SkillCardModel.hpp"

namespace varno {

class ImageCache;

// A skill's card on the shelf's grid: icon, title (elided), the update badge, the description on
// up to two lines, the first three tags and "+<n>", then the switch, "Active"/"Inactive" and the
// token estimate, on a rounded panel with the selected look. A click selects it (the section's
// cell gives it the keys); the switch writes through `onSetActive`.
class SkillCard final : public QWidget {
 public:
  SkillCard(const SkillCardModel& card, bool isSelected, ImageCache* icons,
            std::function<void()> onSelect, std::function<void(bool)> onSetActive,
            QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onSelect_;
};

// A skill's row in the list: icon, title, the update badge and the token estimate over a line of
// description, with the switch at the end.
class SkillRow final : public QWidget {
 public:
  SkillRow(const SkillCardModel& card, ImageCache* icons, std::function<void(bool)> onSetActive,
           QWidget* parent = nullptr);
};

// The "update" badge with its help.
QWidget* skillUpdateBadge(const SkillCardModel& card, QWidget* parent);

}  // namespace varno
