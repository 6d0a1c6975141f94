/*
 * Chooses the markdown editor's display strings from its state; the placeholder flag lets a caller
 * tell the placeholder from a body with the same words.
 */
#include "ViewModels/Components/MarkdownEditorTexts.hpp"

namespace varno {

MarkdownPreview markdownPreview(std::string_view body) {
  if (body.empty()) return {std::string(markdownPlaceholder), true};
  return {std::string(body), false};
}

std::string_view markdownToggleSymbol(bool expanded) {
  return expanded ? "arrow.down.right.and.arrow.up.left" : "arrow.up.left.and.arrow.down.right";
}

std::string_view markdownToggleTooltip(bool expanded) {
  return expanded ? "Collapse editor" : "Expand to edit";
}

}  // namespace varno
