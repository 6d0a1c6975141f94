#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Managers/Skills/SkillStack.hpp"

namespace varno {

// What a stack's card (grid) and row (list) show: name, origin line, count, blurb, the active
// count and the switch that turns every member on or off. A value computed from the stack; the
// switch only asks, through `setActive`, and the new state comes back as a new stack.
struct StackCellModel {
  static constexpr std::string_view fallbackSymbol = "square.stack.3d.up.fill";
  static constexpr std::string_view rowChipSymbol = "square.stack.3d.up";
  static constexpr std::string_view switchHelp = "Activate or deactivate every skill in this stack";

  std::string id;
  std::string name;
  std::optional<std::string> iconURL;
  // "Stack" for a stack the user made, else its "<owner>/<repo>" id.
  std::string originLine;
  // "<n> skills", without a singular.
  std::string countText;
  // The description when not empty, else "<n> bundled skills" (made by the user) or
  // "Skills from <owner>/<repo>".
  std::string blurb;
  std::size_t activeCount = 0;
  // The switch: on exactly when every member is active (off for an empty stack).
  bool isOn = false;
  // "All active", else "<active>/<count> active".
  std::string activeText;
  // "Open the <name> stack".
  std::string openHelp;

  static StackCellModel of(const SkillStack& stack);

  // The activate-all switch's write: hands the value on and nothing else.
  static void setActive(const std::function<void(bool)>& onSetActive, bool value) {
    if (onSetActive) onSetActive(value);
  }
};

}  // namespace varno
