/*
 * Gives a button one of two looks, with a variant for destructive actions. The prominent look is
 * drawn by a style sheet, while the other clears the sheet and colours the label through the
 * palette. Both branches set the sheet as well as the palette colours, so a button can be switched
 * from one look to the other by calling this again.
 */
#include "Views/Components/ButtonStyles.hpp"

#include <QAbstractButton>
#include <QPalette>

#include "Views/Components/Theme.hpp"

namespace varno {

void applyButtonLook(QAbstractButton* button, ButtonLook look, bool destructive) {
  QPalette palette = button->palette();
  // The application's default colours. The button's own palette may still hold the fill of an
  // earlier prominent look, so the bordered look must not read from it.
  const QPalette standard = QPalette();
  if (look == ButtonLook::prominent) {
    // Drawn flat in the fill the label reads on: the toolkit's bevel lightens its button colour,
    // which left white text at under 3:1 on most accents.
    const QColor fill = destructive ? Theme::readable(Theme::color(ColorRole::red), Qt::white)
                                    : Theme::color(ColorRole::accentFill);
    const QColor text = destructive ? QColor(Qt::white) : Theme::color(ColorRole::onAccent);
    // The focus border of 2 is taken out of the padding (3 + 2 = 5 and 12 + 2 = 14), so the button
    // keeps its size when it gains focus. Hover and pressed divide the fill's brightness by 1.08
    // and 1.18: a value of 216 becomes 200 on hover.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                       " padding: 5px 14px; }"
                       "QPushButton:hover { background: %3; }"
                       "QPushButton:pressed { background: %4; }"
                       "QPushButton:focus { border: 2px solid %5; padding: 3px 12px; }"
                       "QPushButton:disabled { background: %6; color: %7; }")
            .arg(Theme::css(fill), Theme::css(text), Theme::css(fill.darker(108)),
                 Theme::css(fill.darker(118)), Theme::css(Theme::withAlpha(text, 0.7)),
                 Theme::css(Theme::color(ColorRole::quaternaryText)),
                 Theme::css(Theme::color(ColorRole::secondaryText))));
    palette.setColor(QPalette::Active, QPalette::Button, fill);
    palette.setColor(QPalette::Inactive, QPalette::Button, fill);
    palette.setColor(QPalette::Active, QPalette::ButtonText, text);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, text);
  } else {
    // Without this a sheet from the prominent look would stay and override the palette.
    button->setStyleSheet(QString());
    palette.setColor(QPalette::Active, QPalette::Button, standard.color(QPalette::Button));
    palette.setColor(QPalette::Inactive, QPalette::Button, standard.color(QPalette::Button));
    // The bevel is drawn lighter than its button colour; the label reads on the lighter one.
    const QColor bevel = standard.color(QPalette::Button).lighter(115);
    const QColor text = destructive ? Theme::readable(Theme::color(ColorRole::red), bevel)
                                    : standard.color(QPalette::ButtonText);
    palette.setColor(QPalette::Active, QPalette::ButtonText, text);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, text);
  }
  button->setPalette(palette);
  // Records the look and the variant on the button, where other code can read them by name.
  button->setProperty("buttonLook", look == ButtonLook::prominent ? "prominent" : "bordered");
  button->setProperty("destructive", destructive);
}

}  // namespace varno
