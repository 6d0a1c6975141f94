#pragma once

#include <cstddef>
#include <utility>

#include "ViewModels/Components/IslandRoom.hpp"
#include "ViewModels/Shell/AppSection.hpp"

namespace varno {

// Spacing and padding of a section's items by view mode: rows 6 apart inside 16 × 12 of padding,
// cards 14 apart inside 20 on every side.
struct SectionGridMetrics {
  double columnSpacing;
  double rowSpacing;
  double horizontalPadding;
  double verticalPadding;
};
SectionGridMetrics sectionGridMetrics(ViewMode mode);

struct CellFrame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Where a section's cells go for a surface width: one full-width column of rows in list mode; in
// grid mode as many columns as fit at `gridMin` or more each (at least one), each at most
// `gridMax` wide, centred. Every cell of a mode has one height. The scroll content ends
// `bottomMargin` below the last cell (the room of the island floating over it, IslandRoom), so the
// last cell can be scrolled out from under the island.
class SectionGridLayout {
 public:
  static constexpr double listColumnMinimum = 10;

  SectionGridLayout(ViewMode mode, double width, double gridMin, double gridMax, double cellHeight,
                    double bottomMargin = IslandRoom::below(std::nullopt));

  int columns() const { return columns_; }
  double bottomMargin() const { return bottomMargin_; }
  double columnWidth() const { return columnWidth_; }
  const SectionGridMetrics& metrics() const { return metrics_; }
  CellFrame frame(std::size_t index) const;
  double contentHeight(std::size_t count) const;
  // The first and one-past-last index of the cells that overlap [top, bottom).
  std::pair<std::size_t, std::size_t> range(std::size_t count, double top, double bottom) const;

 private:
  SectionGridMetrics metrics_;
  double cellHeight_;
  double bottomMargin_;
  int columns_ = 1;
  double columnWidth_ = 0;
  double leading_ = 0;
};

}  // namespace varno
