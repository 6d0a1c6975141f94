/*
 * Keeps the keyboard focus from drifting to a neighbouring control when content is rebuilt or a
 * control is disabled. For a rebuild, focusPlaceIn() records the focused control and
 * restoreFocusPlace() looks that place up in the new tree; handOverFocus() chains the two and
 * falls back to an ancestor. For disabling, setEnabledKeepingFocus() parks the focus and marks the
 * control with a dynamic property until it is enabled again.
 */
#include "Views/Components/FocusPlace.hpp"

#include <QApplication>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace varno {

std::optional<FocusPlace> focusPlaceIn(const QWidget* root) {
  QWidget* focus = QApplication::focusWidget();
  if (!root || !focus || focus == root || !root->isAncestorOf(focus)) return std::nullopt;
  const QString name = focus->objectName();
  const auto named = root->findChildren<QWidget*>(name);
  // With three controls named "row" and the second one focused, the place is {"row", 1}.
  const auto at = named.indexOf(focus);
  return FocusPlace{name, int(std::max<qsizetype>(at, 0)), Qt::OtherFocusReason};
}

bool restoreFocusPlace(QWidget* root, const FocusPlace& place) {
  if (!root) return false;
  const auto named = root->findChildren<QWidget*>(place.name);
  if (place.index >= named.size()) return false;
  QWidget* target = named.at(place.index);
  if (target->focusPolicy() == Qt::NoFocus || !target->isEnabled()) return false;
  target->setFocus(place.reason);
  // Asked rather than assumed: in an inactive window setFocus() only notes the widget for later,
  // and this gives false.
  return target->hasFocus();
}

namespace {

constexpr char kParkedProperty[] = "varnoFocusParked";

// The nearest ancestor that can hold the keys, inside the control's window.
QWidget* focusParking(const QWidget* control) {
  for (QWidget* above = control->parentWidget(); above; above = above->parentWidget()) {
    if (above->focusPolicy() != Qt::NoFocus) return above;
    if (above->isWindow()) break;
  }
  return nullptr;
}

}  // namespace

void setEnabledKeepingFocus(QWidget* control, bool enabled) {
  if (!enabled) {
    // Asks the window for its focus widget, not the application, so an inactive window is covered
    // too. This has to come before setEnabled(false), which would itself move the focus on.
    if (control->isEnabled() && control->window()->focusWidget() == control) {
      control->setProperty(kParkedProperty, true);
      if (QWidget* parking = focusParking(control)) {
        parking->setFocus(Qt::OtherFocusReason);
      } else {
        control->clearFocus();
      }
    }
    control->setEnabled(false);
    return;
  }
  control->setEnabled(true);
  if (!control->property(kParkedProperty).toBool()) return;
  // Cleared even when the focus is not taken back, so a later enabling cannot pull it away from
  // where the user went.
  control->setProperty(kParkedProperty, QVariant());
  QWidget* now = control->window()->focusWidget();
  if (!now || now == focusParking(control)) control->setFocus(Qt::OtherFocusReason);
}

void handOverFocus(QWidget* from, QWidget* to) {
  const auto place = focusPlaceIn(from);
  if (!place) return;
  if (restoreFocusPlace(to, *place)) return;
  if (QWidget* parking = focusParking(from)) {
    parking->setFocus(Qt::OtherFocusReason);
    return;
  }
  // No control to keep the keys: they leave the content rather than jump to a neighbour's.
  if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
}

}  // namespace varno
