#pragma once

#include <functional>
#include <optional>

namespace varno {

// The inspector column's resize drag: the handle sits on the column's leading edge, so moving the
// pointer left widens it. The reference width is the one bound at the drag's first change, so the
// column's own change of width never feeds back; only widths written by a drag are clamped.
class InspectorIslandDrag {
 public:
  using ReadWidth = std::function<double()>;
  using WriteWidth = std::function<void(double)>;
  using Commit = std::function<void(double)>;

  InspectorIslandDrag(ReadWidth read, WriteWidth write, double minWidth, double maxWidth,
                      Commit onCommit = {});

  void setBounds(double minWidth, double maxWidth);
  // One change of the drag: `translation` is the pointer's horizontal travel since the drag
  // began, in window coordinates.
  void changed(double translation);
  // The end of the drag: commits the bound width once.
  void ended();
  bool dragging() const { return dragStartWidth_.has_value(); }

 private:
  ReadWidth read_;
  WriteWidth write_;
  double minWidth_;
  double maxWidth_;
  Commit onCommit_;
  std::optional<double> dragStartWidth_;
};

}  // namespace varno
