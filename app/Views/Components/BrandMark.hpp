#pragma once

#include <QWidget>

namespace varno {

// The application's glyph in a square of `size`: the template image "VarnoGlyph" (only its
// shape counts) in the tint colour, or, without it, a rounded square holding a "V". The glyph is
// loaded once per process.
class BrandMark final : public QWidget {
 public:
  explicit BrandMark(int size, QWidget* parent = nullptr);

  // Whether the glyph resource could be loaded (":/VarnoGlyph.png").
  static bool hasGlyph();
  // Draws the mark into `rect` in `tint`.
  static void paint(QPainter& painter, const QRectF& rect, const QColor& tint);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace varno
