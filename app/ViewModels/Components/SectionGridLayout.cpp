/*
 * Lays out equal cells by arithmetic alone. The constructor settles the column count, column width
 * and left edge from the surface width; frame(), contentHeight() and range() derive the rest from
 * them. All three rely on the same padding and row pitch, so a change to one must be made in the
 * others, or the visible range would no longer match the drawn cells.
 */
#include "ViewModels/Components/SectionGridLayout.hpp"

#include <algorithm>
#include <cmath>

namespace varno {

SectionGridMetrics sectionGridMetrics(ViewMode mode) {
  if (mode == ViewMode::grid) return {14, 14, 20, 20};
  return {6, 6, 16, 12};
}

SectionGridLayout::SectionGridLayout(ViewMode mode, double width, double gridMin, double gridMax,
                                     double cellHeight, double bottomMargin)
    : metrics_(sectionGridMetrics(mode)),
      cellHeight_(std::max(cellHeight, 1.0)),
      bottomMargin_(std::max(bottomMargin, 0.0)) {
  const double available = std::max(width - 2 * metrics_.horizontalPadding, 0.0);
  leading_ = metrics_.horizontalPadding;
  if (mode == ViewMode::list) {
    columns_ = 1;
    columnWidth_ = std::max(available, listColumnMinimum);
    return;
  }
  const double minimum = std::max(gridMin, 1.0);
  const double spacing = metrics_.columnSpacing;
  // n columns have n - 1 gaps, so one spacing is added to both sides of the division. With 760
  // available, minimum 240 and spacing 14, 774 / 254 gives 3 columns of 244.
  columns_ = std::max(1, int(std::floor((available + spacing) / (minimum + spacing))));
  const double fitted = (available - (columns_ - 1) * spacing) / columns_;
  // A minimum wider than the surface still gives one column, as wide as the surface allows.
  columnWidth_ = std::max(std::min(std::max(fitted, 0.0), std::max(gridMax, minimum)),
                          std::min(minimum, available));
  const double used = columns_ * columnWidth_ + (columns_ - 1) * spacing;
  // Width left over when the maximum caps the columns is split evenly, which centres the grid.
  leading_ += std::max((available - used) / 2, 0.0);
}

CellFrame SectionGridLayout::frame(std::size_t index) const {
  const auto row = index / std::size_t(columns_);
  const auto column = index % std::size_t(columns_);
  return {leading_ + double(column) * (columnWidth_ + metrics_.columnSpacing),
          metrics_.verticalPadding + double(row) * (cellHeight_ + metrics_.rowSpacing),
          columnWidth_, cellHeight_};
}

double SectionGridLayout::contentHeight(std::size_t count) const {
  // Rounds up: 7 items in 3 columns take 3 rows. The zero case below matters because rows - 1 is
  // unsigned and would wrap.
  const auto rows = (count + std::size_t(columns_) - 1) / std::size_t(columns_);
  const double cells =
      rows == 0 ? 0 : double(rows) * cellHeight_ + double(rows - 1) * metrics_.rowSpacing;
  return 2 * metrics_.verticalPadding + cells + bottomMargin_;
}

std::pair<std::size_t, std::size_t> SectionGridLayout::range(std::size_t count, double top,
                                                             double bottom) const {
  if (count == 0 || bottom <= top) return {0, 0};
  const double pitch = cellHeight_ + metrics_.rowSpacing;
  // Adding the row spacing skips a row as soon as its cell, not the gap under it, has passed the
  // top edge.
  const double firstRow =
      std::floor((top - metrics_.verticalPadding + metrics_.rowSpacing) / pitch);
  const double lastRow = std::ceil((bottom - metrics_.verticalPadding) / pitch);
  const auto columns = std::size_t(columns_);
  const auto first = std::size_t(std::max(firstRow, 0.0)) * columns;
  const auto last = std::size_t(std::max(lastRow, 0.0)) * columns;
  // The end is exclusive, and both ends stop at count, so a view scrolled past the last row gets
  // an empty range.
  return {std::min(first, count), std::min(std::max(last, first), count)};
}

}  // namespace varno
