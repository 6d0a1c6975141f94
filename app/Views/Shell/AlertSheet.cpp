#include "Views/Shell/AlertSheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Views/Components/Theme.hpp"
#include "Views/Shell/OverlayHost.hpp"

namespace varno {

AlertSheet::AlertSheet(const QString& title, const QString& message, std::vector<Button> buttons,
                       QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("alertSheet"));
  // Keyed on a property, not the object name, which callers replace to tell their sheets apart.
  setProperty("alertSheet", true);
  setStyleSheet(QStringLiteral("QFrame[alertSheet=\"true\"] { background: %1; border: 1px solid "
                               "%2; border-radius: 12px; }")
                    .arg(Theme::css(Theme::color(ColorRole::controlBackground)),
                         Theme::css(Theme::color(ColorRole::separator))));
  setMinimumWidth(360);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 18, 20, 16);
  layout->setSpacing(8);
  auto* titleLabel = new QLabel(title, this);
  titleLabel->setObjectName(QStringLiteral("alertTitle"));
  titleLabel->setFont(Theme::font(TextStyle::headline));
  titleLabel->setWordWrap(true);
  layout->addWidget(titleLabel);
  if (!message.isEmpty()) {
    auto* messageLabel = new QLabel(message, this);
    messageLabel->setObjectName(QStringLiteral("alertMessage"));
    messageLabel->setFont(Theme::font(TextStyle::callout));
    messageLabel->setWordWrap(true);
    layout->addWidget(messageLabel);
  }
  auto* row = new QHBoxLayout();
  row->addStretch();
  for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
    auto* button = new QPushButton(it->title, this);
    button->setObjectName(it->objectName);
    if (it == std::prev(buttons.rend())) button->setDefault(true);
    if (it->cancel || buttons.size() == 1) OverlayHost::markCancel(button);
    connect(button, &QPushButton::clicked, this, [action = it->action] {
      if (action) action();
    });
    row->addWidget(button);
  }
  layout->addSpacing(6);
  layout->addLayout(row);
}

}  // namespace varno
