/*
 * Computes WCAG contrast from sRGB colours: ratio() first flattens translucent text onto the
 * background with over(), then compares the luminance() of both, each channel being linearised
 * before it is weighted.
 */
#include "Views/Components/Contrast.hpp"

#include <algorithm>
#include <cmath>

namespace varno {
namespace {

double contrastChannel(double value) {
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

}  // namespace

double Contrast::luminance(const QColor& color) {
  const QColor rgb = color.toRgb();
  return 0.2126 * contrastChannel(rgb.redF()) + 0.7152 * contrastChannel(rgb.greenF()) +
         0.0722 * contrastChannel(rgb.blueF());
}

QColor Contrast::over(const QColor& color, const QColor& background) {
  const double alpha = color.alphaF();
  const auto mix = [alpha](double top, double bottom) {
    return top * alpha + bottom * (1 - alpha);
  };
  return QColor::fromRgbF(float(mix(color.redF(), background.redF())),
                          float(mix(color.greenF(), background.greenF())),
                          float(mix(color.blueF(), background.blueF())));
}

double Contrast::ratio(const QColor& text, const QColor& background) {
  const double a = luminance(over(text, background));
  const double b = luminance(background);
  // Taking the larger and the smaller makes the order of light and dark irrelevant: white on black
  // gives (1 + 0.05) / (0 + 0.05) = 21, equal colours give 1.
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

}  // namespace varno
