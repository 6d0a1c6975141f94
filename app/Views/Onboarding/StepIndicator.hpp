#pragma once

#include <QWidget>

#include "Managers/Onboarding/OnboardingStep.hpp"

namespace varno {

// One dot per step in the window's top row: the current one large in the accent, the ones
// before it pale accent, the ones after it faint. Read aloud as "Step 2 of 5".
class StepIndicator final : public QWidget {
 public:
  explicit StepIndicator(OnboardingStep current, QWidget* parent = nullptr);

  OnboardingStep current() const { return current_; }
  void setCurrent(OnboardingStep current);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  OnboardingStep current_;
};

}  // namespace varno
