#pragma once

#include "ViewModels/Components/ScreenRect.hpp"

namespace varno {

// Where a popover goes inside the window, in the window's coordinates: its top centre just below
// its anchor's bottom centre, or above the anchor when it does not fit below but does above, and
// kept inside the area its anchor lies in (the content area for the island's and the toolbar's
// popovers), so it never hangs out over the sidebar, whatever the window's size. A popover wider
// than the area starts at the area's leading edge.
struct PopoverPlacement {
  // Between the anchor and the popover.
  static constexpr double gap = 6;
  // Between the popover and the area's edges.
  static constexpr double inset = 8;

  // The frame of a popover of `width` × `height`.
  static ScreenRect frame(const ScreenRect& anchor, double width, double height,
                          const ScreenRect& area);
};

}  // namespace varno
