#include "Views/Components/FocusPlace.hpp"

#include <QApplication>
#include <QWidget>
#include <algorithm>

namespace varno {

std::optional<FocusPlace> focusPlaceIn(const QWidget* root) {
  QWidget* focus = QApplication::focusWidget();
  if (!root || !focus || focus == root || !root->isAncestorOf(focus)) return std::nullopt;
  const QString name = focus->objectName();
  const auto named = root->findChildren<QWidget*>(name);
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
  return target->hasFocus();
}

void handOverFocus(QWidget* from, QWidget* to) {
  const auto place = focusPlaceIn(from);
  if (!place) return;
  if (restoreFocusPlace(to, *place)) return;
  for (QWidget* above = from->parentWidget(); above; above = above->parentWidget()) {
    if (above->focusPolicy() != Qt::NoFocus) {
      above->setFocus(Qt::OtherFocusReason);
      return;
    }
    if (above->isWindow()) break;
  }
  // No control to keep the keys: they leave the content rather than jump to a neighbour's.
  if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
}

}  // namespace varno
