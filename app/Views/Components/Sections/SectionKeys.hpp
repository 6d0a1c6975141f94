#pragma once

#include <optional>

#include "ViewModels/Components/SectionKeyboardNavigation.hpp"

class QKeyEvent;

namespace varno {

// The keys of a section's rows and cards, wherever they are drawn.
// The move a key asks for: the arrows, Home and End without Ctrl, Alt or Meta.
std::optional<SectionMove> sectionMoveForKey(const QKeyEvent* event);
// Space, Return and Enter alone: select the item, as a click does.
bool sectionKeyActivates(const QKeyEvent* event);
// The Menu key, or Shift+F10: the item's menu, as a right click opens it.
bool sectionKeyOpensMenu(const QKeyEvent* event);

}  // namespace varno
