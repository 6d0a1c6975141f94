#include "ViewModels/Shell/PopoverPlacement.hpp"

#include <algorithm>

namespace varno {

PopoverPlacement::Point PopoverPlacement::origin(const Rect& anchor, int width, int height,
                                                 const Rect& area) {
  const int leading = area.x + inset;
  const int trailing = area.x + area.width - inset - width;
  const int x =
      std::clamp(anchor.x + anchor.width / 2 - width / 2, leading, std::max(leading, trailing));
  // Below the anchor, or above it when the area ends first (the sidebar's foot, the island).
  const int below = anchor.y + anchor.height + gap;
  const int above = anchor.y - gap - height;
  const bool fitsBelow = below + height <= area.y + area.height - inset;
  const bool fitsAbove = above >= area.y + inset;
  return {x, !fitsBelow && fitsAbove ? above : below};
}

}  // namespace varno
