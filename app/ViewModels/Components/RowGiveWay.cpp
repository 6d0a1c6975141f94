/*
 * Fits a row by trying fixed layouts from roomiest to tightest and taking the first whose title
 * room reaches what it needs.
 */
#include "ViewModels/Components/RowGiveWay.hpp"

#include <algorithm>

namespace varno {

RowGiveWay rowGiveWay(int available, const RowWidths& widths) {
  const int whole = std::max(widths.name, widths.secondLine);
  // A line shorter than its floor keeps its whole width.
  const int floor = std::max(std::min(widths.name, widths.nameFloor),
                             std::min(widths.secondLine, widths.secondLineFloor));
  const auto room = [&](bool symbols, bool number) {
    return available - widths.fixed - (symbols ? widths.chipSymbols : widths.chips) -
           (number ? widths.countNumber : widths.count);
  };
  struct Step {
    RowGiveWayStage stage;
    int room;
    int needs;
  };
  // Order matters, as the first fit wins. With 300 available, fixed 100, floor 80, chips 90 or 30
  // as symbols, and count 60, the title gets 50, too little, then 110 at chipSymbols.
  const Step steps[] = {
      {RowGiveWayStage::whole, room(false, false), whole},
      {RowGiveWayStage::titleElided, room(false, false), floor},
      {RowGiveWayStage::chipSymbols, room(true, false), floor},
      {RowGiveWayStage::countNumber, room(true, true), floor},
  };
  for (const auto& step : steps) {
    if (step.room >= step.needs) return {step.stage, step.room};
  }
  // Even the tightest marks leave less than the floor, possibly a negative width, hence the clamp.
  return {RowGiveWayStage::nameElided, std::max(room(true, true), 0)};
}

std::string symbolOnlyHelp(std::string_view text, std::string_view help) {
  if (help.empty()) return std::string(text);
  if (help.starts_with(text)) return std::string(help);
  std::string joined(text);
  joined += '\n';
  joined += help;
  return joined;
}

}  // namespace varno
