#pragma once

#include <string>
#include <string_view>

namespace varno {

// What the collapsed markdown editor shows: the body verbatim (markdown is not rendered), or the
// placeholder when the body has no characters at all; spaces are text, not emptiness.
struct MarkdownPreview {
  std::string text;
  bool placeholder = false;
};
MarkdownPreview markdownPreview(std::string_view body);

inline constexpr std::string_view markdownPlaceholder = "Empty — click to edit.";
inline constexpr std::string_view markdownEditBadge = "Edit";
inline constexpr std::string_view markdownEditBadgeSymbol = "pencil";

// The header button's symbol and tooltip follow `expanded`.
std::string_view markdownToggleSymbol(bool expanded);
std::string_view markdownToggleTooltip(bool expanded);

}  // namespace varno
