#pragma once

#include <optional>

namespace varno {

// The room the command island takes at the bottom of the section it floats over, which every
// surface that scrolls under it keeps free below its last item, so that item can be scrolled out
// from under the island: the island's height (it grows a row when the window is narrow), the
// gap under it, and air above it. Before the island is laid out, the room of its one-row form.
struct IslandRoom {
  // From the island's bottom edge to the window's.
  static constexpr int gapBelow = 18;
  // From the last item to the island's top edge.
  static constexpr int air = 12;
  // The island's height with its controls on one row.
  static constexpr int oneRowHeight = 88;

  static int below(std::optional<int> islandHeight) {
    return islandHeight.value_or(oneRowHeight) + gapBelow + air;
  }
};

}  // namespace varno
