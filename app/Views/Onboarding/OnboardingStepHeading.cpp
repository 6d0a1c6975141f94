/*
 * Stacks a title and an optional subtitle in a column without margins, so the step that holds it
 * decides the space around it. Both labels wrap, and both carry object names by which they can be
 * found.
 */
#include "Views/Onboarding/OnboardingStepHeading.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "Views/Onboarding/OnboardingViewKit.hpp"

namespace varno {

OnboardingStepHeading::OnboardingStepHeading(const QString& title, std::optional<QString> subtitle,
                                             QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("stepHeading"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* titleLabel = OnboardingViewKit::label(title, OnboardingViewKit::title2Font(),
                                              Theme::color(ColorRole::primaryText), this, true);
  titleLabel->setObjectName(QStringLiteral("stepTitle"));
  column->addWidget(titleLabel);
  // Without a subtitle no label is made at all, so the 4 pixels of spacing don't appear under the
  // title either.
  if (subtitle) {
    auto* subtitleLabel = OnboardingViewKit::label(*subtitle, TextStyle::callout,
                                                   ColorRole::secondaryText, this, true);
    subtitleLabel->setObjectName(QStringLiteral("stepSubtitle"));
    column->addWidget(subtitleLabel);
  }
}

}  // namespace varno
