/*
 * Pins down the geometry that places a section's cells in list and grid mode, and the texts a
 * markdown editor shows. One layout object turns mode, width and cell height into columns; frames,
 * content height and the range of cells in a scrolled band then follow from these. The expected
 * numbers are written out from the paddings and gaps, so a changed metric shows up in several
 * tests at once.
 */
#include <gtest/gtest.h>

#include "ViewModels/Components/MarkdownEditorTexts.hpp"
#include "ViewModels/Components/SectionGridLayout.hpp"

namespace varno {
namespace {

// The column count is the whole part of (width − 40 + 14) / (minimum + 14), at least one: 800 with
// a minimum of 240 gives 774 / 254, so 3. The columns then share what the gaps leave, (760 − 28) /
// 3 = 244, up to the maximum.
TEST(SectionGridLayout, ColumnsSpacingAndPaddingFollowTheMode) {
  struct Case {
    ViewMode mode;
    double width;
    double gridMin;
    double gridMax;
    int columns;
    double columnWidth;
  };
  const std::vector<Case> cases{
      {ViewMode::list, 600, 240, 320, 1, 568},  // one full-width column inside 16 each side
      {ViewMode::list, 20, 240, 320, 1, 10},    // never narrower than 10
      {ViewMode::grid, 800, 240, 320, 3, (760 - 28) / 3.0},
      {ViewMode::grid, 800, 200, 220, 3, 220},  // capped at the maximum
      {ViewMode::grid, 300, 261, 400, 1, 260},  // minimum wider than width − 40: one column
      {ViewMode::grid, 294, 120, 200, 2, 120},  // (254 + 14) / 134 = 2 exactly
  };
  for (const auto& c : cases) {
    const SectionGridLayout layout(c.mode, c.width, c.gridMin, c.gridMax, 50);
    EXPECT_EQ(layout.columns(), c.columns) << c.width << " " << c.gridMin;
    EXPECT_DOUBLE_EQ(layout.columnWidth(), c.columnWidth) << c.width << " " << c.gridMin;
  }
  const auto list = sectionGridMetrics(ViewMode::list);
  const auto grid = sectionGridMetrics(ViewMode::grid);
  EXPECT_EQ(list.columnSpacing, 6);
  EXPECT_EQ(list.rowSpacing, 6);
  EXPECT_EQ(list.horizontalPadding, 16);
  EXPECT_EQ(list.verticalPadding, 12);
  EXPECT_EQ(grid.columnSpacing, 14);
  EXPECT_EQ(grid.rowSpacing, 14);
  EXPECT_EQ(grid.horizontalPadding, 20);
  EXPECT_EQ(grid.verticalPadding, 20);
}

TEST(SectionGridLayout, FramesFlowByRowsAndCappedColumnsAreCentred) {
  const SectionGridLayout grid(ViewMode::grid, 800, 200, 220, 100);
  // Three columns of 220 with 14 between use 688 of 760: 36 on each side of them.
  EXPECT_DOUBLE_EQ(grid.frame(0).x, 20 + 36);
  EXPECT_DOUBLE_EQ(grid.frame(1).x, 20 + 36 + 234);
  EXPECT_DOUBLE_EQ(grid.frame(3).x, 20 + 36);
  EXPECT_DOUBLE_EQ(grid.frame(3).y, 20 + 114);
  // Four cells in three columns make two rows, 2 * 100 + 14 = 214, between paddings of 20. Without
  // a last constructor argument the room below is IslandRoom's default; the list further down
  // passes 150 instead.
  EXPECT_DOUBLE_EQ(grid.contentHeight(4), 40 + 214 + IslandRoom::below(std::nullopt));
  const SectionGridLayout list(ViewMode::list, 400, 200, 220, 40, 150);
  EXPECT_DOUBLE_EQ(list.frame(2).y, 12 + 2 * 46);
  EXPECT_DOUBLE_EQ(list.frame(2).x, 16);
  // An empty section still keeps its padding and the room below.
  EXPECT_DOUBLE_EQ(list.contentHeight(0), 24 + 150);
  EXPECT_DOUBLE_EQ(list.contentHeight(3), 24 + 3 * 40 + 2 * 6 + 150);
}

// Ranges are half-open, first cell and one past the last, so equal numbers mean no cell. Merely
// touching an edge is no overlap: row 0 ends at 52, so a band from 52 leaves it out.
TEST(SectionGridLayout, TheRangeHoldsOnlyCellsThatOverlapTheBand) {
  const SectionGridLayout list(ViewMode::list, 400, 0, 0, 40);  // rows at 12, 58, 104, …
  struct Case {
    double top;
    double bottom;
    std::pair<std::size_t, std::size_t> range;
  };
  const std::vector<Case> cases{
      {0, 100, {0, 2}},     // rows 0 (12–52) and 1 (58–98)
      {0, 105, {0, 3}},     // row 2 starts at 104
      {53, 57, {1, 1}},     // the gap between two rows: none
      {52, 59, {1, 2}},     // row 1 only
      {0, 10000, {0, 10}},  // all ten
      {9000, 10000, {10, 10}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list.range(10, c.top, c.bottom), c.range) << c.top << "–" << c.bottom;
  }
  const SectionGridLayout grid(ViewMode::grid, 800, 240, 320, 100);  // three columns
  // Grid rows span 20–120 and 134–234. A band down to 130 ends in the gap, while 140 reaches the
  // second row and takes in its three cells.
  EXPECT_EQ(grid.range(10, 0, 130), (std::pair<std::size_t, std::size_t>{0, 3}));
  EXPECT_EQ(grid.range(10, 0, 140), (std::pair<std::size_t, std::size_t>{0, 6}));
  EXPECT_EQ(grid.range(0, 0, 140), (std::pair<std::size_t, std::size_t>{0, 0}));
}

TEST(MarkdownEditorTexts, ThePreviewShowsTheBodyVerbatimOrThePlaceholder) {
  struct Case {
    std::string body;
    std::string shown;
    bool placeholder;
  };
  const std::vector<Case> cases{
      {"", "Empty — click to edit.", true},
      {"   ", "   ", false},
      {"\n", "\n", false},
      {"# Title\n**bold**", "# Title\n**bold**", false},
  };
  for (const auto& c : cases) {
    const auto preview = markdownPreview(c.body);
    EXPECT_EQ(preview.text, c.shown);
    EXPECT_EQ(preview.placeholder, c.placeholder);
  }
  EXPECT_EQ(markdownToggleSymbol(false), "arrow.up.left.and.arrow.down.right");
  EXPECT_EQ(markdownToggleTooltip(false), "Expand to edit");
  EXPECT_EQ(markdownToggleSymbol(true), "arrow.down.right.and.arrow.up.left");
  EXPECT_EQ(markdownToggleTooltip(true), "Collapse editor");
}

}  // namespace
}  // namespace varno
