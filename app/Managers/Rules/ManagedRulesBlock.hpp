#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varno::managedRulesBlock {

// The lines that open and close the application's block in a client's global rules file.
inline constexpr std::string_view kBeginMarker = "<!-- BEGIN VARNO MANAGED RULES -->";
inline constexpr std::string_view kEndMarker = "<!-- END VARNO MANAGED RULES -->";

// Where the block stands in a text.
struct Location {
  // The offset of the begin marker's line.
  std::size_t begin = 0;
  // The offset just past the end marker's line (its line break included).
  std::size_t end = 0;
  // The text between the two marker lines.
  std::string body;
};

// The first block of the text: a line that is the begin marker, then a later line that is the
// end marker. Nullopt when the text holds no complete block.
std::optional<Location> find(std::string_view text);

// The text with the block taken out: what stood before and after it, joined by one empty line
// when both are there, without trailing blank lines, followed by one line feed unless nothing is
// left.
std::string withoutBlock(std::string_view text, const Location& block);

}  // namespace varno::managedRulesBlock
