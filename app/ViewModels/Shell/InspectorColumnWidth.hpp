#pragma once

#include <string_view>

#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// The width of the main window's inspector column. The user asks for a width by dragging; the
// column shows it within 300 and a bound that leaves the section room: with W the detail
// column's width, min(max(W − 360, 380), 1000). The width requested in this window starts at
// 360, takes the saved "InspectorWidth" (clamped to 300–1000) each time the window appears, and
// is saved only when a drag is committed.
class InspectorColumnWidth {
 public:
  static constexpr std::string_view savedWidthKey = "InspectorWidth";
  static constexpr double minimum = 300;
  static constexpr double maximum = 1000;
  static constexpr double initial = 360;

  // The largest width the column takes in a detail column `detailWidth` wide.
  static double upperBound(double detailWidth);

  explicit InspectorColumnWidth(UserDefaults& defaults) : defaults_(defaults) {}

  double requested() const { return requested_; }
  // The width the column shows: the request within 300 and the upper bound.
  double effective(double detailWidth) const;
  // A drag's width, kept within 300 and the upper bound.
  void set(double width, double detailWidth);
  // On appearance: the saved width (360 when none is stored), within 300–1000.
  void appear();
  // The end of a drag: stores the width under "InspectorWidth".
  void commit(double width);

 private:
  UserDefaults& defaults_;
  double requested_ = initial;
};

}  // namespace varno
