#pragma once

namespace varno {

// Where a popover goes inside the window, in the window's coordinates: its top centre just below
// its anchor's bottom centre, or above the anchor when it does not fit below but does above, and
// kept inside the area its anchor lies in (the content area for the island's and the toolbar's
// popovers), so it never hangs out over the sidebar, whatever the window's size. A popover wider
// than the area starts at the area's leading edge.
struct PopoverPlacement {
  struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };
  struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
  };

  // Between the anchor and the popover.
  static constexpr int gap = 6;
  // Between the popover and the area's edges.
  static constexpr int inset = 8;

  static Point origin(const Rect& anchor, int width, int height, const Rect& area);
};

}  // namespace varno
