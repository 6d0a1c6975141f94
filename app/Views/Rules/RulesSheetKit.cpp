/*
 * Paints the frame behind the rules sheets and builds their footer buttons.
 */
#include "Views/Rules/RulesSheetKit.hpp"

#include <QPushButton>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/QtText.hpp"

namespace varno {

void RulesSheetFrame::paintEvent(QPaintEvent*) { paintSheetFrame(this); }

QPushButton* rulesSheetButton(std::string_view title, const QString& name, bool prominent,
                              QWidget* parent) {
  // Qt takes a single "&" in a button's text as a mnemonic mark, so "A & B" is passed as "A && B".
  auto* button =
      new QPushButton(qText(title).replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
  button->setObjectName(name);
  applyButtonLook(button, prominent ? ButtonLook::prominent : ButtonLook::bordered);
  return button;
}

}  // namespace varno
