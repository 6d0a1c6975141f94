/*
 * Lays out a static welcome page, with an icon, two centred texts and a button, wholly in its
 * constructor. It keeps no state of its own: the callback moves into the button's click handler.
 */
#include "Views/Onboarding/OnboardingPlaceholder.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {

OnboardingPlaceholder::OnboardingPlaceholder(std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("onboarding"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Theme::color(ColorRole::windowBackground));
  setPalette(palette);
  auto* layout = new QVBoxLayout(this);
  // The spare height is split 3 to 4 between this stretch and the last one, which puts the group
  // slightly above the middle: of 140 spare pixels, 60 go above and 80 below.
  layout->addStretch(3);
  auto* icon = new QLabel(this);
  icon->setPixmap(Symbols::icon("server.rack", ColorRole::accent).pixmap(64, 64));
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon);
  auto* title = new QLabel(QStringLiteral("Welcome to Varno"), this);
  title->setObjectName(QStringLiteral("onboardingTitle"));
  QFont titleFont = Theme::font(TextStyle::title3);
  titleFont.setPixelSize(24);
  title->setFont(titleFont);
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);
  auto* text = new QLabel(
      QStringLiteral("One setup of MCP servers, skills and rules for every agent client you use."),
      this);
  text->setFont(Theme::font(TextStyle::body));
  QPalette textPalette = text->palette();
  textPalette.setColor(QPalette::WindowText, Theme::color(ColorRole::secondaryText));
  text->setPalette(textPalette);
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text);
  layout->addSpacing(18);
  auto* button = new QPushButton(QStringLiteral("Continue"), this);
  button->setObjectName(QStringLiteral("continueButton"));
  button->setDefault(true);
  button->setMinimumWidth(160);
  // The callback is moved, so the handler owns it and the parameter must not be used after this.
  // An empty callback is allowed; the click then does nothing.
  connect(button, &QPushButton::clicked, this, [onComplete = std::move(onComplete)] {
    if (onComplete) onComplete();
  });
  layout->addWidget(button, 0, Qt::AlignCenter);
  layout->addStretch(4);
}

}  // namespace varno
