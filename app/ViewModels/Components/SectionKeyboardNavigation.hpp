#pragma once

#include <cstddef>
#include <optional>

#include "ViewModels/Shell/AppSection.hpp"

namespace varno {

// The keys that move through a section's items.
enum class SectionMove { up, down, left, right, home, end };

// Where a key takes the keyboard from the item at `current` among `count` items laid out in
// `columns` columns (list mode has one). Nothing wraps: a key at an edge stays on its item.
// - List mode: Up and Down step one item; Left and Right are not moves (nullopt), so the row's
//   own controls or the surface may use them.
// - Grid mode: Left and Right step one item in reading order; Up and Down step one row in the
//   same column. Down from a row above the last, where the last row is too short for that
//   column, goes to the last item.
// - Home and End go to the first and the last item, in either mode.
// With no current item every move starts at the ends: End goes to the last item, every other
// key to the first. With no items nothing moves.
std::optional<std::size_t> sectionMoveTarget(SectionMove move, ViewMode mode, std::size_t count,
                                             int columns, std::optional<std::size_t> current);

}  // namespace varno
