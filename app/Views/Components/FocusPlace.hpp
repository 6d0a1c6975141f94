#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace varno {

// Where the keyboard focus stands inside a widget that is about to be built again: the focused
// control's object name and its order among the controls of that name. Rebuilt content makes the
// same controls in the same order, so the place finds the new control that stands for the old.
struct FocusPlace {
  QString name;
  int index = 0;
  Qt::FocusReason reason = Qt::OtherFocusReason;
};

// The place of the focus among `root`'s descendants (the root itself excluded), if it is there.
std::optional<FocusPlace> focusPlaceIn(const QWidget* root);

// Gives the focus to the control of `root` at `place`; false when there is none to take it.
bool restoreFocusPlace(QWidget* root, const FocusPlace& place);

// Hands the focus held inside `from` to its counterpart in `to` (both shown in one window), so
// that hiding `from` does not pass the keys on to whatever control follows it; when `to` has no
// counterpart, the nearest focusable ancestor of `from` takes them. Nothing happens when the focus
// is elsewhere.
void handOverFocus(QWidget* from, QWidget* to);

// Turns a control on or off without losing the keys it holds. Off, a focused control would pass
// them to the next control (the switch beside "Back up now"), where Space or Return would act on
// it; they wait on the nearest focusable ancestor (the sheet's host) instead and come back when
// the control turns on again, unless the user moved them meanwhile.
void setEnabledKeepingFocus(QWidget* control, bool enabled);

}  // namespace varno
