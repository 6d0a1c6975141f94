/*
 * Computes the item index a key press lands on: moves that need no current item are settled first,
 * then the rest is arithmetic on an index clamped into the list.
 */
#include "ViewModels/Components/SectionKeyboardNavigation.hpp"

#include <algorithm>

namespace varno {

std::optional<std::size_t> sectionMoveTarget(SectionMove move, ViewMode mode, std::size_t count,
                                             int columns, std::optional<std::size_t> current) {
  if (count == 0) return std::nullopt;
  const std::size_t last = count - 1;
  const bool list = mode == ViewMode::list;
  if (list && (move == SectionMove::left || move == SectionMove::right)) return std::nullopt;
  if (move == SectionMove::home) return 0;
  if (move == SectionMove::end) return last;
  if (!current) return 0;
  // An index past the end, say 9 of 5 items, counts as the last item.
  const std::size_t index = std::min(*current, last);
  const std::size_t step = list ? 1 : std::size_t(std::max(columns, 1));
  switch (move) {
    case SectionMove::left:
      return index == 0 ? 0 : index - 1;
    case SectionMove::right:
      return std::min(index + 1, last);
    case SectionMove::up:
      return index >= step ? index - step : index;
    case SectionMove::down:
      // With 8 items in 3 columns, Down from 5 finds no 8 and lands on 7; 6 is already in the last
      // row and stays.
      if (index + step <= last) return index + step;
      // The row below is too short for this column: its last item, if there is a row below.
      return index / step < last / step ? last : index;
    default:
      return index;
  }
}

}  // namespace varno
