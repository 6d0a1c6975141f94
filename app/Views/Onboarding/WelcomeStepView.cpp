/*
 * Lays out the welcome step as an icon, a title with subtitle, and an icon picker, centred
 * vertically between two stretches. A pick goes through model_ into the stored choice, which the
 * large icon follows by itself, so the two widgets aren't connected directly. When motion is
 * allowed, the three blocks fade in after the layout is complete.
 */
#include "Views/Onboarding/WelcomeStepView.hpp"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "Views/Components/AppIcon/AppIconPicker.hpp"
#include "Views/Components/AppIcon/AppIconView.hpp"
#include "Views/Components/Motion.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Onboarding/OnboardingViewKit.hpp"

namespace varno {
namespace {

// Fades `widget` in after `delay`, over `duration`.
void welcomeEntrance(QWidget* widget, int delay, int duration, const QEasingCurve& curve) {
  auto* effect = new QGraphicsOpacityEffect(widget);
  // Set right away rather than when the timer fires, so the widget is already invisible during the
  // delay.
  effect->setOpacity(0);
  widget->setGraphicsEffect(effect);
  // With widget as the context object, Qt drops the timer call if the widget is destroyed during
  // the delay.
  QTimer::singleShot(delay, widget, [widget, effect, duration, curve] {
    Motion::animate(
        widget, 0, 1, duration, curve, [effect](double value) { effect->setOpacity(value); },
        [widget] { widget->setGraphicsEffect(nullptr); });
  });
}

}  // namespace

WelcomeStepView::WelcomeStepView(ObservableUserDefaults& defaults, Dispatcher& dispatcher,
                                 bool reduceMotion, QWidget* parent)
    : QWidget(parent), model_(defaults, applier_) {
  setObjectName(QStringLiteral("welcomeStep"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);
  column->addStretch(1);

  // Without an explicit choice the icon follows the stored one, which the picker writes.
  auto* hero = new AppIconView(104, std::nullopt, defaults, dispatcher, this);
  hero->setObjectName(QStringLiteral("welcomeIcon"));
  column->addWidget(hero, 0, Qt::AlignHCenter);

  // Title and subtitle share a container because the fade works on one widget and its children, so
  // they appear together.
  auto* texts = new QWidget(this);
  auto* textColumn = new QVBoxLayout(texts);
  textColumn->setContentsMargins(0, 0, 0, 0);
  textColumn->setSpacing(8);
  auto* title =
      OnboardingViewKit::label(qText(WelcomeStepModel::title), OnboardingViewKit::largeTitleFont(),
                               Theme::color(ColorRole::primaryText), texts);
  title->setObjectName(QStringLiteral("welcomeTitle"));
  title->setAlignment(Qt::AlignHCenter);
  textColumn->addWidget(title);
  auto* subtitle = OnboardingViewKit::label(qText(WelcomeStepModel::subtitle), TextStyle::body,
                                            ColorRole::secondaryText, texts, true);
  subtitle->setObjectName(QStringLiteral("welcomeSubtitle"));
  subtitle->setAlignment(Qt::AlignHCenter);
  OnboardingViewKit::addCentred(textColumn, subtitle, 460);
  column->addWidget(texts);

  auto* pickerBlock = new QWidget(this);
  auto* pickerColumn = new QVBoxLayout(pickerBlock);
  pickerColumn->setContentsMargins(0, 0, 0, 0);
  pickerColumn->setSpacing(8);
  // Starts from the choice the model already holds, so the picker shows the current icon before
  // any pick.
  picker_ = new AppIconPicker(model_.iconChoice(), 46, pickerBlock);
  picker_->setObjectName(QStringLiteral("welcomeIconPicker"));
  picker_->onSelectionChanged = [this](AppIconChoice choice) { model_.choose(choice); };
  pickerColumn->addWidget(picker_, 0, Qt::AlignHCenter);
  QFont captionFont = Theme::font(TextStyle::caption2);
  captionFont.setCapitalization(QFont::AllUppercase);
  auto* caption = OnboardingViewKit::label(qText(WelcomeStepModel::pickerCaption), captionFont,
                                           Theme::color(ColorRole::tertiaryText), pickerBlock);
  caption->setObjectName(QStringLiteral("welcomePickerCaption"));
  caption->setAlignment(Qt::AlignHCenter);
  pickerColumn->addWidget(caption, 0, Qt::AlignHCenter);
  column->addWidget(pickerBlock);
  column->addStretch(1);

  // If either check rules motion out, no opacity effect is attached and everything is visible at
  // once. Otherwise the icon starts after 50 ms, and the texts and picker follow together at 280
  // ms.
  if (!reduceMotion && Motion::enabled()) {
    welcomeEntrance(hero, 50, 600, Motion::bouncySpring());
    welcomeEntrance(texts, 280, 450, QEasingCurve(QEasingCurve::OutQuad));
    welcomeEntrance(pickerBlock, 280, 450, QEasingCurve(QEasingCurve::OutQuad));
  }
}

}  // namespace varno
