#pragma once

#include <QWidget>
#include <functional>

#include "ViewModels/Skills/StackCellModel.hpp"

namespace varno {

class ImageCache;

// A stack's card on the shelf's grid, drawn as a small deck: two rear panels offset by 7 and 3.5
// behind the front panel with the icon, name, origin line, count, blurb (two lines), the
// activate-all switch, the active count and a chevron. A click anywhere but the switch opens the
// stack (the section's cell gives it the keys).
class StackCard final : public QWidget {
 public:
  StackCard(const StackCellModel& stack, ImageCache* icons, std::function<void()> onOpen,
            std::function<void(bool)> onSetActive, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onOpen_;
};

// A stack's row in the list: the icon on a small offset square, name and origin line, the count
// chip, the activate-all switch and a chevron. The list's selection opens it.
class StackRow final : public QWidget {
 public:
  StackRow(const StackCellModel& stack, ImageCache* icons, std::function<void(bool)> onSetActive,
           QWidget* parent = nullptr);
};

}  // namespace varno
