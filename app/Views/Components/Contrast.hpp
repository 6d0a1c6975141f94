#pragma once

#include <QColor>

namespace varno {

// WCAG 2 contrast: relative luminance of sRGB colours and the ratio of two of them. A colour with
// opacity counts as drawn over the given background.
struct Contrast {
  static double luminance(const QColor& color);
  // `color` painted over the opaque `background`.
  static QColor over(const QColor& color, const QColor& background);
  // The ratio of the lighter to the darker, 1 to 21; `text` may be translucent.
  static double ratio(const QColor& text, const QColor& background);
  // Normal text needs this much, large text (18 pt, or 14 pt bold) and symbols `largeMinimum`.
  static constexpr double minimum = 4.5;
  static constexpr double largeMinimum = 3.0;
};

}  // namespace varno
