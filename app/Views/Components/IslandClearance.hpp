#pragma once

class QWidget;

namespace varno {

// A surface of a section screen that scrolls under the floating command island: it keeps the
// island's room (IslandRoom) free below the end of what it scrolls, so its last item can be
// scrolled out from under the island. The window tells every such surface below a section's
// screen whenever that room changes (the island grows a row when the window is narrow) and when
// it installs the screen.
class IslandClearance {
 public:
  virtual ~IslandClearance() = default;
  virtual void setIslandClearance(int room) = 0;

  // Tells `root` and every widget below it that keeps such room.
  static void apply(QWidget* root, int room);
};

}  // namespace varno
