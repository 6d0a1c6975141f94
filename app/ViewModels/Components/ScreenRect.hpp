#pragma once

namespace varno {

// A rectangle in top-down screen or window coordinates: x and y are its top-left corner.
struct ScreenRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

}  // namespace varno
