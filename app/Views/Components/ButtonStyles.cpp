#include "Views/Components/ButtonStyles.hpp"

#include <QAbstractButton>
#include <QPalette>

#include "Views/Components/Theme.hpp"

namespace varno {

void applyButtonLook(QAbstractButton* button, ButtonLook look, bool destructive) {
  QPalette palette = button->palette();
  const QPalette standard = QPalette();
  if (look == ButtonLook::prominent) {
    const QColor fill =
        destructive ? Theme::color(ColorRole::red) : Theme::color(ColorRole::accent);
    palette.setColor(QPalette::Active, QPalette::Button, fill);
    palette.setColor(QPalette::Inactive, QPalette::Button, fill);
    palette.setColor(QPalette::Active, QPalette::ButtonText, QColor(Qt::white));
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, QColor(Qt::white));
  } else {
    palette.setColor(QPalette::Active, QPalette::Button, standard.color(QPalette::Button));
    palette.setColor(QPalette::Inactive, QPalette::Button, standard.color(QPalette::Button));
    const QColor text =
        destructive ? Theme::color(ColorRole::red) : standard.color(QPalette::ButtonText);
    palette.setColor(QPalette::Active, QPalette::ButtonText, text);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, text);
  }
  button->setPalette(palette);
  button->setProperty("buttonLook", look == ButtonLook::prominent ? "prominent" : "bordered");
  button->setProperty("destructive", destructive);
}

}  // namespace varno
