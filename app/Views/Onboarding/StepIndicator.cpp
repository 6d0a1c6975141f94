/*
 * Paints a centred row of dots, one for each state that OnboardingChrome derives from the current
 * step. Setting the step updates the spoken label and schedules a repaint. The size hint and the
 * painting use the same dot sizes and gap, and must stay in agreement for the row to be centred.
 */
#include "Views/Onboarding/StepIndicator.hpp"

#include <QPainter>

#include "ViewModels/Onboarding/OnboardingChrome.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

// Gap between neighbouring dots, shared by sizeHint() and paintEvent().
constexpr int kStepIndicatorSpacing = 7;

}  // namespace

StepIndicator::StepIndicator(OnboardingStep current, QWidget* parent)
    : QWidget(parent), current_(current) {
  setObjectName(QStringLiteral("stepIndicator"));
  setCurrent(current);
}

void StepIndicator::setCurrent(OnboardingStep current) {
  current_ = current;
  setAccessibleName(qText(OnboardingChrome::stepLabel(current)));
  update();
}

// One large dot, the rest small, and a gap between neighbours: five steps have four gaps, 4 * 7 =
// 28. The width is the same whichever step is current.
QSize StepIndicator::sizeHint() const {
  const int count = int(allOnboardingSteps.size());
  const int width = int(OnboardingChrome::currentDotSize) +
                    (count - 1) * int(OnboardingChrome::otherDotSize) +
                    (count - 1) * kStepIndicatorSpacing;
  return {width, int(OnboardingChrome::currentDotSize)};
}

void StepIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QColor accent = Theme::color(ColorRole::accent);
  const double midY = height() / 2.0;
  // Splits spare width evenly: a widget 20 wider than its hint starts the row at x = 10.
  double x = (width() - sizeHint().width()) / 2.0;
  for (const auto state : OnboardingChrome::dotStates(current_)) {
    const bool current = state == OnboardingChrome::DotState::current;
    const double size = current ? OnboardingChrome::currentDotSize : OnboardingChrome::otherDotSize;
    switch (state) {
      case OnboardingChrome::DotState::current:
        painter.setBrush(accent);
        break;
      case OnboardingChrome::DotState::before:
        painter.setBrush(Theme::withAlpha(accent, 0.35));
        break;
      case OnboardingChrome::DotState::after:
        painter.setBrush(Theme::color(ColorRole::quaternaryText));
        break;
    }
    // Subtracting half the size puts large and small dots on one centre line.
    painter.drawEllipse(QRectF(x, midY - size / 2, size, size));
    x += size + kStepIndicatorSpacing;
  }
}

}  // namespace varno
