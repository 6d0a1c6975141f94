#pragma once

#include <QFrame>
#include <functional>

#include "ViewModels/Shell/InspectorIslandDrag.hpp"

class QVariantAnimation;

namespace varno {

// The resizable card that holds the inspector column: the content at the bound width on the
// material, in a shape with corners of 20, a 1-px separator border at 50 % inside its edge and a
// soft shadow below; a 12-px handle on its leading edge whose grip (4 × 32) shows while the
// pointer is over it. Dragging the handle left widens the column; the host owns the width
// (get/set) and hears the final width once per drag through `onCommit`.
class InspectorIsland final : public QFrame {
 public:
  static constexpr int handleWidth = 12;
  static constexpr double cornerRadius = 20;

  InspectorIsland(std::function<double()> width, std::function<void(double)> setWidth,
                  double minWidth, double maxWidth, std::function<void(double)> onCommit = {},
                  QWidget* parent = nullptr);

  void setContent(QWidget* content);
  QWidget* content() const { return content_; }
  void setBounds(double minWidth, double maxWidth) { drag_.setBounds(minWidth, maxWidth); }
  // Shows the bound width as it is now, unclamped: the host calls it after changing the width
  // outside a drag.
  void syncWidth();
  QWidget* handle() const { return handle_; }
  bool gripVisible() const { return hovering_; }
  // How much of the grip is drawn (0 hidden, 1 shown); it fades when motion is on.
  double gripOpacity() const { return gripOpacity_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setHovering(bool hovering);

  std::function<double()> width_;
  InspectorIslandDrag drag_;
  QWidget* handle_;
  QWidget* content_ = nullptr;
  QVariantAnimation* gripFade_;
  bool hovering_ = false;
  double gripOpacity_ = 0;
  double pressX_ = 0;
  bool pressed_ = false;
};

}  // namespace varno
