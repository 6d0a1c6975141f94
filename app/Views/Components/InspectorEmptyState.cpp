/*
 * Builds the placeholder for an inspector with nothing to show, entirely in the constructor. A
 * column holds the symbol, a nested column of texts and perhaps a button, with a stretch at each
 * end that keeps the group vertically centred. Nothing is kept in members: the widgets belong to
 * this view through Qt's parent ownership, and the click handler holds the action.
 */
#include "Views/Components/InspectorEmptyState.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {

InspectorEmptyState::InspectorEmptyState(const std::string& symbol, const QString& title,
                                         std::optional<QString> summary,
                                         std::optional<QString> actionTitle,
                                         std::function<void()> action, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("inspectorEmptyState"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(14);
  layout->addStretch();
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("emptyStateSymbol"));
  icon->setPixmap(Symbols::icon(symbol, ColorRole::tertiaryText).pixmap(40, 40));
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon);
  // The texts get a layout of their own so that headline and summary sit 5 apart, closer than the
  // 14 between the other parts.
  auto* texts = new QVBoxLayout();
  texts->setSpacing(5);
  auto* headline = new QLabel(title, this);
  headline->setObjectName(QStringLiteral("emptyStateTitle"));
  headline->setFont(Theme::font(TextStyle::headline));
  headline->setAlignment(Qt::AlignCenter);
  headline->setWordWrap(true);
  texts->addWidget(headline);
  if (summary) {
    auto* label = new QLabel(*summary, this);
    label->setObjectName(QStringLiteral("emptyStateSummary"));
    label->setFont(Theme::font(TextStyle::subheadline));
    setTextColor(label, Theme::color(ColorRole::secondaryText));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    texts->addWidget(label);
  }
  layout->addLayout(texts);
  // A title without an action, or an action without a title, gives no button.
  if (actionTitle && action) {
    layout->addSpacing(2);
    auto* button = new QPushButton(Symbols::icon("plus", QColor(Qt::white)), *actionTitle, this);
    button->setObjectName(QStringLiteral("emptyStateAction"));
    applyButtonLook(button, ButtonLook::prominent);
    // The handler calls the action unchecked, because the branch above is entered only when it is
    // not empty. Moving it into the closure lets it live as long as the connection.
    connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    layout->addWidget(button, 0, Qt::AlignCenter);
  }
  layout->addStretch();
}

}  // namespace varno
