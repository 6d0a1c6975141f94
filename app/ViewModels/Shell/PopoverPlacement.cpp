#include "ViewModels/Shell/PopoverPlacement.hpp"

#include <algorithm>

namespace varno {

ScreenRect PopoverPlacement::frame(const ScreenRect& anchor, double width, double height,
                                   const ScreenRect& area) {
  const double leading = area.x + inset;
  const double trailing = area.x + area.width - inset - width;
  const double x =
      std::clamp(anchor.x + anchor.width / 2 - width / 2, leading, std::max(leading, trailing));
  // Below the anchor, or above it when the area ends first (the sidebar's foot, the island).
  const double below = anchor.y + anchor.height + gap;
  const double above = anchor.y - gap - height;
  const bool fitsBelow = below + height <= area.y + area.height - inset;
  const bool fitsAbove = above >= area.y + inset;
  return {x, !fitsBelow && fitsAbove ? above : below, width, height};
}

}  // namespace varno
