#pragma once

#include <QFrame>
#include <functional>
#include <memory>

#include "ViewModels/Shell/InspectorIslandDrag.hpp"

namespace varno {

// The resizable card that holds the inspector column: the content at the bound width on the
// material, a 1-px separator border at 50 %, and a 12-px handle on its leading edge whose grip
// (4 × 32) shows while the pointer is over it. Dragging the handle left widens the column; the
// host owns the width (get/set) and hears the final width once per drag through `onCommit`.
class InspectorIsland final : public QFrame {
 public:
  static constexpr int handleWidth = 12;

  InspectorIsland(std::function<double()> width, std::function<void(double)> setWidth,
                  double minWidth, double maxWidth, std::function<void(double)> onCommit = {},
                  QWidget* parent = nullptr);

  void setContent(QWidget* content);
  void setBounds(double minWidth, double maxWidth) { drag_.setBounds(minWidth, maxWidth); }
  QWidget* handle() const { return handle_; }
  bool gripVisible() const { return hovering_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  InspectorIslandDrag drag_;
  QWidget* handle_;
  QWidget* content_ = nullptr;
  bool hovering_ = false;
  double pressX_ = 0;
  bool pressed_ = false;
};

}  // namespace varno
