/*
 * Builds a column of symbol, title and wrapped text once, in the constructor. Fonts, colours and
 * the pixmap are read from the theme at that moment, so a later theme change does not reach them.
 */
#include "Views/Components/PlaceholderView.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {

PlaceholderView::PlaceholderView(std::string_view symbol, const QString& title,
                                 const QString& text, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  // Shares spare height 3 to 4 with the stretch at the end, which puts the group slightly above
  // the middle: 70 spare pixels give 30 above and 40 below.
  layout->addStretch(3);
  auto* icon = new QLabel(this);
  icon->setPixmap(Symbols::icon(symbol, ColorRole::tertiaryText).pixmap(48, 48));
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon);
  layout->addSpacing(6);
  auto* titleLabel = new QLabel(title, this);
  titleLabel->setObjectName(QStringLiteral("placeholderTitle"));
  titleLabel->setFont(Theme::font(TextStyle::title3));
  titleLabel->setAlignment(Qt::AlignCenter);
  layout->addWidget(titleLabel);
  auto* textLabel = new QLabel(text, this);
  textLabel->setObjectName(QStringLiteral("placeholderText"));
  textLabel->setFont(Theme::font(TextStyle::callout));
  QPalette palette = textLabel->palette();
  palette.setColor(QPalette::WindowText, Theme::color(ColorRole::secondaryText));
  textLabel->setPalette(palette);
  textLabel->setAlignment(Qt::AlignCenter);
  textLabel->setWordWrap(true);
  layout->addWidget(textLabel);
  layout->addStretch(4);
}

}  // namespace varno
