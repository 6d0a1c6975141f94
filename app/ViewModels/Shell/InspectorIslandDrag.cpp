/*
 * Turns pointer travel into column widths through the caller's read and write functions, then
 * reports the final width when the drag ends.
 */
#include "ViewModels/Shell/InspectorIslandDrag.hpp"

#include <algorithm>

namespace varno {

InspectorIslandDrag::InspectorIslandDrag(ReadWidth read, WriteWidth write, double minWidth,
                                         double maxWidth, Commit onCommit)
    : read_(std::move(read)),
      write_(std::move(write)),
      minWidth_(minWidth),
      maxWidth_(maxWidth),
      onCommit_(std::move(onCommit)) {}

void InspectorIslandDrag::setBounds(double minWidth, double maxWidth) {
  minWidth_ = minWidth;
  maxWidth_ = maxWidth;
}

void InspectorIslandDrag::changed(double translation) {
  if (!dragStartWidth_) dragStartWidth_ = read_();
  // Travel counts from the drag's start, so it is taken from the start width: from 360, a travel
  // of -100 asks for 460.
  write_(std::min(std::max(*dragStartWidth_ - translation, minWidth_), maxWidth_));
}

void InspectorIslandDrag::ended() {
  // Reset before the commit, so dragging() is already false inside the callback.
  dragStartWidth_.reset();
  if (onCommit_) onCommit_(read_());
}

}  // namespace varno
