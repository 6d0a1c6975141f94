/*
 * Turns a skill stack into the finished texts and switch state that its card and row show, keeping
 * no link to the stack, so a changed stack needs a new call.
 */
#include "ViewModels/Skills/StackCellModel.hpp"

namespace varno {

StackCellModel StackCellModel::of(const SkillStack& stack) {
  StackCellModel cell;
  cell.id = stack.id;
  cell.name = stack.name;
  cell.iconURL = stack.iconURL;
  cell.originLine = stack.isManual ? "Stack" : stack.id;
  const std::string count = std::to_string(stack.skills.size());
  cell.countText = count + " skills";
  if (stack.description && !stack.description->empty()) {
    cell.blurb = *stack.description;
  } else if (stack.isManual) {
    cell.blurb = count + " bundled skills";
  } else {
    cell.blurb = "Skills from " + stack.id;
  }
  for (const auto& skill : stack.skills) {
    if (skill.isActive) ++cell.activeCount;
  }
  // The switch follows the stack's own answer, not activeCount: with 2 of 3 members active it is
  // off and the text reads "2/3 active".
  cell.isOn = stack.allActive();
  cell.activeText = cell.isOn ? std::string("All active")
                              : std::to_string(cell.activeCount) + "/" + count + " active";
  cell.openHelp = "Open the " + stack.name + " stack";
  return cell;
}

}  // namespace varno
