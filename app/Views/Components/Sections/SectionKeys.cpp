/*
 * Turns key events into section actions without keeping state or accepting the event, so the
 * caller decides what to do and may pass on a key that matches nothing.
 */
#include "Views/Components/Sections/SectionKeys.hpp"

#include <QKeyEvent>

namespace varno {

std::optional<SectionMove> sectionMoveForKey(const QKeyEvent* event) {
  // Shift and the keypad flag are not tested, so Shift+Up still gives up, while Ctrl+Home gives
  // nothing.
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
    return std::nullopt;
  }
  switch (event->key()) {
    case Qt::Key_Up:
      return SectionMove::up;
    case Qt::Key_Down:
      return SectionMove::down;
    case Qt::Key_Left:
      return SectionMove::left;
    case Qt::Key_Right:
      return SectionMove::right;
    case Qt::Key_Home:
      return SectionMove::home;
    case Qt::Key_End:
      return SectionMove::end;
    default:
      return std::nullopt;
  }
}

bool sectionKeyActivates(const QKeyEvent* event) {
  // The numeric keypad's Enter arrives with KeypadModifier set and would fail the exact comparison
  // below if it stayed.
  const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const int key = event->key();
  return modifiers == Qt::NoModifier &&
         (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter);
}

bool sectionKeyOpensMenu(const QKeyEvent* event) {
  const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
  // Modifiers must match exactly: Ctrl+Shift+F10 does not open the menu.
  return (event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
         (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

}  // namespace varno
