#include <gtest/gtest.h>

#include <vector>

#include "ViewModels/Components/SectionKeyboardNavigation.hpp"

namespace varno {
namespace {

constexpr auto none = std::nullopt;

TEST(SectionKeyboardNavigation, KeysMoveThroughListsAndGridsWithoutWrapping) {
  struct Case {
    SectionMove move;
    ViewMode mode;
    std::size_t count;
    int columns;
    std::optional<std::size_t> current;
    std::optional<std::size_t> target;
  };
  using M = SectionMove;
  constexpr auto list = ViewMode::list;
  constexpr auto grid = ViewMode::grid;
  const std::vector<Case> cases{
      // List: one step up or down, held at the ends; Left and Right are not moves.
      {M::down, list, 5, 1, 2, 3},
      {M::up, list, 5, 1, 2, 1},
      {M::down, list, 5, 1, 4, 4},
      {M::up, list, 5, 1, 0, 0},
      {M::left, list, 5, 1, 2, none},
      {M::right, list, 5, 1, 2, none},
      {M::down, list, 5, 3, 1, 2},  // a list has one column whatever it is told
      {M::home, list, 5, 1, 3, 0},
      {M::end, list, 5, 1, 1, 4},
      // Grid of 3 columns over 8 items: rows 0-2, 3-5, 6-7.
      {M::right, grid, 8, 3, 2, 3},  // reading order runs on to the next row
      {M::left, grid, 8, 3, 3, 2},
      {M::left, grid, 8, 3, 0, 0},
      {M::right, grid, 8, 3, 7, 7},
      {M::down, grid, 8, 3, 1, 4},
      {M::up, grid, 8, 3, 4, 1},
      {M::up, grid, 8, 3, 2, 2},    // first row: stays
      {M::down, grid, 8, 3, 5, 7},  // the last row has no third column: its last item
      {M::down, grid, 8, 3, 4, 7},
      {M::down, grid, 8, 3, 7, 7},  // last row: stays
      {M::down, grid, 8, 3, 6, 6},
      {M::home, grid, 8, 3, 5, 0},
      {M::end, grid, 8, 3, 0, 7},
      {M::down, grid, 2, 0, 0, 1},  // no columns counts as one
      // No current item: End goes to the last, every other key to the first.
      {M::down, list, 5, 1, none, 0},
      {M::up, list, 5, 1, none, 0},
      {M::left, grid, 5, 2, none, 0},
      {M::end, grid, 5, 2, none, 4},
      // A current item past the end counts as the last.
      {M::up, list, 3, 1, 9, 1},
      // No items: nothing moves.
      {M::home, list, 0, 1, none, none},
      {M::down, grid, 0, 3, 0, none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sectionMoveTarget(c.move, c.mode, c.count, c.columns, c.current), c.target)
        << "move " << int(c.move) << " mode " << int(c.mode) << " count " << c.count << " columns "
        << c.columns << " from " << c.current.value_or(99);
  }
}

}  // namespace
}  // namespace varno
