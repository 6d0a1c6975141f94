#pragma once

#include <string>
#include <string_view>

namespace varno {

// How a list row makes room when it is narrow. Its title block (the name line over a second
// line, such as the author) takes what the fixed parts and the trailing marks leave. Each title
// line keeps about its first dozen characters until everything else has given way; before
// that, in this order: the title lines elide down to that floor (the author line first, being
// the longer), the chips show only their symbols, the count drops its word ("13" for
// "13 tools"), and last the name elides further.
enum class RowGiveWayStage { whole, titleElided, chipSymbols, countNumber, nameElided };

// What a row is made of, in logical pixels, as its view measured it.
struct RowWidths {
  // Never shrinks: margins, icon, switch, the spacing between parts.
  int fixed = 0;
  // The whole name line, and the same with the name cut to its first characters and "…" (the
  // whole line when the name is that short).
  int name = 0;
  int nameFloor = 0;
  // The second title line likewise; 0 when there is none.
  int secondLine = 0;
  int secondLineFloor = 0;
  // The chips (capsules and marks) with their texts, and with only their symbols.
  int chips = 0;
  int chipSymbols = 0;
  // The tool count with its word, and the number alone; 0 when the row shows none.
  int count = 0;
  int countNumber = 0;
};

struct RowGiveWay {
  RowGiveWayStage stage = RowGiveWayStage::whole;
  // The width the title block gets (never below 0); its lines elide to it.
  int titleWidth = 0;

  bool chipSymbols() const { return stage >= RowGiveWayStage::chipSymbols; }
  bool countNumber() const { return stage >= RowGiveWayStage::countNumber; }
};

// The characters a title line keeps before anything else in its row gives way.
inline constexpr int rowTitleFloorCharacters = 12;

// The first stage at which the row fits in `available`, and the title block's width there.
RowGiveWay rowGiveWay(int available, const RowWidths& widths);

// The tooltip of a chip drawn as its symbol only: the help alone when it already starts with the
// chip's text, else the text on a line of its own above the help.
std::string symbolOnlyHelp(std::string_view text, std::string_view help);

}  // namespace varno
