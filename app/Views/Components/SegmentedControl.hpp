#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QVariantAnimation;

namespace varno {

// A segmented picker: one capsule of segments, each a title, a symbol or both, exactly one
// chosen. The control can be drawn scaled about its centre (the island's list/grid switch grows
// a little in grid mode); the change springs when motion is on, else it is immediate.
// From the keyboard it is one Tab stop, as a group of radio buttons is: the arrow keys, Home and
// End choose a segment, and Space moves to the next one (a two-way switch flips).
class SegmentedControl final : public QWidget {
 public:
  struct Segment {
    QString title;
    std::string symbol;
    // The segment's button, for tests and accessibility.
    QString objectName;
  };

  explicit SegmentedControl(std::vector<Segment> segments, QWidget* parent = nullptr);

  int currentIndex() const { return current_; }
  // Sets the chosen segment without telling the change callback.
  void setCurrentIndex(int index);
  // Runs when the user picks another segment.
  void setOnChanged(std::function<void(int)> onChanged) { onChanged_ = std::move(onChanged); }
  QAbstractButton* segmentButton(int index) const { return buttons_.at(std::size_t(index)); }

  void setTargetScale(double scale);
  double targetScale() const { return targetScale_; }
  double drawnScale() const { return drawnScale_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Chooses a segment as a click on it does.
  void choose(int index);
  void layoutButtons();
  int segmentWidth(const Segment& segment) const;

  std::vector<Segment> segments_;
  std::vector<QAbstractButton*> buttons_;
  int current_ = 0;
  std::function<void(int)> onChanged_;
  double targetScale_ = 1.0;
  double drawnScale_ = 1.0;
  QVariantAnimation* scaleAnimation_ = nullptr;
};

}  // namespace varno
