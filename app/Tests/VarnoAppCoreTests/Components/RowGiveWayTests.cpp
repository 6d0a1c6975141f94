#include <gtest/gtest.h>

#include "ViewModels/Components/RowGiveWay.hpp"

namespace varno {
namespace {

using Stage = RowGiveWayStage;

struct Case {
  int available;
  Stage stage;
  int titleWidth;
};

void expectCases(const RowWidths& widths, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto fit = rowGiveWay(c.available, widths);
    EXPECT_EQ(fit.stage, c.stage) << c.available;
    EXPECT_EQ(fit.titleWidth, c.titleWidth) << c.available;
  }
}

TEST(RowGiveWay, PartsGiveWayInOrderAndTheNameLast) {
  // A short name under a long author line, chips and a tool count. The title keeps 90 (the
  // author's floor, wider than the whole short name) until everything else has given way.
  const RowWidths widths{.fixed = 100,
                         .name = 80,
                         .nameFloor = 95,
                         .secondLine = 150,
                         .secondLineFloor = 90,
                         .chips = 120,
                         .chipSymbols = 50,
                         .count = 45,
                         .countNumber = 15};
  expectCases(widths, {
                          {500, Stage::whole, 235},
                          {415, Stage::whole, 150},
                          {414, Stage::titleElided, 149},  // the author line elides first
                          {355, Stage::titleElided, 90},
                          {354, Stage::chipSymbols, 159},  // then the chips lose their texts
                          {285, Stage::chipSymbols, 90},
                          {284, Stage::countNumber, 119},  // then "13 tools" becomes "13"
                          {255, Stage::countNumber, 90},
                          {254, Stage::nameElided, 89},  // only now the name goes under its floor
                          {100, Stage::nameElided, 0},
                      });
}

TEST(RowGiveWay, ALongNameElidesToItsFloorBeforeTheChipsShrink) {
  // No author line and no count (a discovery chip instead): the stage that drops the count's
  // word gains nothing, so the name elides below its floor right after the chips.
  const RowWidths widths{
      .fixed = 100, .name = 300, .nameFloor = 95, .chips = 60, .chipSymbols = 25};
  expectCases(widths, {
                          {460, Stage::whole, 300},
                          {459, Stage::titleElided, 299},
                          {255, Stage::titleElided, 95},
                          {254, Stage::chipSymbols, 129},
                          {220, Stage::chipSymbols, 95},
                          {219, Stage::nameElided, 94},
                      });
}

TEST(RowGiveWay, ARowWithoutMarksOnlyElidesItsTitle) {
  const RowWidths widths{.fixed = 60, .name = 200, .nameFloor = 90};
  expectCases(widths, {
                          {260, Stage::whole, 200},
                          {150, Stage::titleElided, 90},
                          {149, Stage::nameElided, 89},
                      });
  // Every later stage counts as reached once the name elides.
  EXPECT_TRUE(rowGiveWay(149, widths).chipSymbols());
  EXPECT_TRUE(rowGiveWay(149, widths).countNumber());
  EXPECT_FALSE(rowGiveWay(150, widths).chipSymbols());
  EXPECT_FALSE(rowGiveWay(150, widths).countNumber());
}

TEST(RowGiveWay, ASymbolOnlyChipKeepsItsTextInTheTooltip) {
  EXPECT_EQ(symbolOnlyHelp("remote", "Hosted server \u2014 reached over the network"),
            "remote\nHosted server \u2014 reached over the network");
  // A hint that already names the state is not repeated.
  EXPECT_EQ(symbolOnlyHelp("Not activated", "Not activated \u2014 Refresh to connect."),
            "Not activated \u2014 Refresh to connect.");
  EXPECT_EQ(symbolOnlyHelp("13 tools", ""), "13 tools");
}

}  // namespace
}  // namespace varno
