#include <gtest/gtest.h>

#include "ViewModels/Shell/PopoverPlacement.hpp"

namespace varno {
namespace {

// A popover hangs from its anchor and stays inside the area its anchor lies in: the content area
// of a 900 × 560 window beside its 200-point sidebar.
TEST(PopoverPlacement, HangsFromItsAnchorInsideTheAnchorsArea) {
  const ScreenRect content{201, 21, 699, 539};
  const struct {
    const char* what;
    ScreenRect anchor;
    double width;
    double height;
    ScreenRect frame;
  } cases[] = {
      {"centred below its anchor", {500, 100, 40, 20}, 200, 100, {420, 126, 200, 100}},
      // The island's "Add Secret" near the content's leading edge: never over the sidebar.
      {"kept off the sidebar", {235, 480, 110, 28}, 354, 185, {209, 289, 354, 185}},
      {"kept off the window's trailing edge", {860, 100, 30, 20}, 200, 100, {692, 126, 200, 100}},
      {"wider than the area: from its leading edge",
       {500, 100, 40, 20},
       800,
       100,
       {209, 126, 800, 100}},
      {"above when only above has room", {400, 500, 40, 20}, 200, 300, {320, 194, 200, 300}},
      {"below when neither has room", {400, 200, 40, 20}, 200, 500, {320, 226, 200, 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PopoverPlacement::frame(c.anchor, c.width, c.height, content), c.frame);
  }
}

}  // namespace
}  // namespace varno
