#pragma once

#include <QColor>
#include <QImage>

namespace varno {

// `image` blurred by `radius`, the same size (edges fade into transparency).
QImage blurredImage(const QImage& image, double radius);
// `image` softened as frosted glass shows what lies beneath: shrunk by about a third of
// `radius`, then smoothly scaled back to its size. Cheap enough for every repaint, and even over
// large plain areas (where the exact blur leaves faint blocks).
QImage frostedImage(const QImage& image, double radius);
// A drop shadow of `image`'s shape: its alpha in `color`, blurred by `radius`, in an image grown
// by `margin` on every side (the shape sits at (margin, margin) in it).
QImage shadowOf(const QImage& image, const QColor& color, double radius, int margin);

}  // namespace varno
