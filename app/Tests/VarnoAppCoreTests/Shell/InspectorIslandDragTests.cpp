/*
 * Drags the edge of the inspector and checks the width it sets. A drag reads the width at its
 * first change, subtracts each translation from that reference, keeps the result within 300 and
 * 800 and commits it when the drag ends. The next drag starts from a new reference.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ViewModels/Shell/InspectorIslandDrag.hpp"

namespace varno {
namespace {

// The drag's callbacks capture this host, so it must not be copied or moved.
struct Host {
  double width = 360;
  std::vector<double> commits;
  InspectorIslandDrag drag{[this] { return width; }, [this](double value) { width = value; }, 300,
                           800, [this](double value) { commits.push_back(value); }};
};

TEST(InspectorIslandDrag, DragsAreClampedToTheBoundsFromTheWidthAtTheirStart) {
  // Moving left widens: 360 + 50 is 410. Moving right by 100 gives 260, held to 300, and 600 to
  // the left gives 960, held to 800.
  for (const auto& [translation, expected] :
       std::vector<std::pair<double, double>>{{-50, 410}, {100, 300}, {-600, 800}}) {
    Host host;
    host.drag.changed(translation);
    host.drag.ended();
    EXPECT_EQ(host.width, expected) << translation;
    EXPECT_EQ(host.commits, std::vector<double>{expected});
  }
}

TEST(InspectorIslandDrag, TheReferenceStaysFixedDuringOneDrag) {
  Host host;
  host.drag.changed(-50);
  EXPECT_EQ(host.width, 410);
  // Translations count from the start of the drag: 360 + 30 is 390, not 410 + 30.
  host.drag.changed(-30);
  EXPECT_EQ(host.width, 390);
  EXPECT_TRUE(host.commits.empty()) << "nothing is committed during the drag";
  host.drag.ended();
  EXPECT_EQ(host.commits, std::vector<double>{390});
  host.drag.changed(10);  // a new drag starts from 390
  EXPECT_EQ(host.width, 380);
}

TEST(InspectorIslandDrag, WorksWithoutACommitAndLeavesOutsideWidthsAlone) {
  double width = 1200;  // set by the host beyond the bounds
  InspectorIslandDrag drag([&] { return width; }, [&](double value) { width = value; }, 300, 800);
  EXPECT_EQ(width, 1200);
  // A width beyond the bounds is left alone until a drag: 1200 + 1 is then held to 800.
  drag.changed(-1);
  drag.ended();
  EXPECT_EQ(width, 800);
}

}  // namespace
}  // namespace varno
