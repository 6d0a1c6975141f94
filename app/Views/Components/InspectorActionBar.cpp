/*
 * Lays out an inspector's footer and builds the buttons that can stand in it. The bar places its
 * two widgets on either side of a growing spacer, so they end up at opposite edges. The button
 * turns its kind into a look and a symbol tint once, in the constructor, and forwards clicks to
 * the given action.
 */
#include "Views/Components/InspectorActionBar.hpp"

#include <QHBoxLayout>
#include <QSpacerItem>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {

InspectorActionBar::InspectorActionBar(QWidget* leading, QWidget* trailing, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("inspectorActionBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  if (leading) row->addWidget(leading, 0, Qt::AlignVCenter);
  // At least 8 of room, with the row's spacing on both sides of it.
  row->addItem(new QSpacerItem(24, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
  if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
}

InspectorActionButton::InspectorActionButton(const QString& title,
                                             std::optional<std::string> systemImage, Kind kind,
                                             bool isEnabled, std::function<void()> action,
                                             QWidget* parent)
    : QPushButton(title, parent), kind_(kind) {
  const bool prominent = kind == Kind::primary;
  const bool destructive = kind == Kind::destructive;
  applyButtonLook(this, prominent ? ButtonLook::prominent : ButtonLook::bordered, destructive);
  if (systemImage) {
    // The symbol's colour is fixed here from the kind; a later change of theme colours does not
    // reach this icon by itself.
    const QColor tint = prominent     ? QColor(Qt::white)
                        : destructive ? Theme::color(ColorRole::red)
                                      : Theme::color(ColorRole::primaryText);
    setIcon(Symbols::icon(*systemImage, tint));
  }
  setEnabled(isEnabled);
  connect(this, &QPushButton::clicked, this, [action = std::move(action)] {
    // Calling an empty std::function throws, so a button made without an action ignores the click.
    if (action) action();
  });
}

}  // namespace varno
