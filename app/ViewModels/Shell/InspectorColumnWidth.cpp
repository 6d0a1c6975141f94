/*
 * Keeps the requested inspector width apart from the width shown, so a request cut down by a
 * narrow window returns when the window widens.
 */
#include "ViewModels/Shell/InspectorColumnWidth.hpp"

#include <algorithm>

namespace varno {

// A detail width of 1200 gives 840, 600 gives 380 and 1500 gives 1000. The result is at least 380,
// so it never falls below `minimum`.
double InspectorColumnWidth::upperBound(double detailWidth) {
  return std::min(std::max(detailWidth - 360, 380.0), maximum);
}

double InspectorColumnWidth::effective(double detailWidth) const {
  return std::min(std::max(requested_, minimum), upperBound(detailWidth));
}

void InspectorColumnWidth::set(double width, double detailWidth) {
  requested_ = std::min(std::max(width, minimum), upperBound(detailWidth));
}

void InspectorColumnWidth::appear() {
  const double saved = defaults_.number(savedWidthKey).value_or(initial);
  requested_ = std::min(std::max(saved, minimum), maximum);
}

void InspectorColumnWidth::commit(double width) { defaults_.setNumber(savedWidthKey, width); }

}  // namespace varno
