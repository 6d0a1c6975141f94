#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

namespace varno {

// The approval card's remember slider: five stops on a track, a 26-point knob that follows the
// pointer while dragging and snaps onto the nearest stop when released; a click on the track
// moves to the nearest stop. The arrow keys, Home and End move it from the keyboard.
class GlassDurationSlider final : public QWidget {
 public:
  static constexpr int trackHeight = 6;

  explicit GlassDurationSlider(QWidget* parent = nullptr);

  int index() const { return index_; }
  // Sets the stop (kept within 0 to 4) without telling onChange.
  void setIndex(int index);
  std::optional<double> dragX() const { return dragX_; }
  void setAccent(const QColor& accent);
  // Told each time the stop changes through the pointer or the keyboard.
  void setOnChange(std::function<void(int)> onChange) { onChange_ = std::move(onChange); }

  // The knob's centre now, in the slider's coordinates.
  double knobCenter() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void dragTo(double x);
  void change(int index);

  int index_ = 0;
  std::optional<double> dragX_;
  QColor accent_;
  std::function<void(int)> onChange_;
};

}  // namespace varno
