#pragma once

#include <QWidget>
#include <functional>

namespace varno {

// Stands for the onboarding flow: a welcome and "Continue", which calls `onComplete`.
class OnboardingPlaceholder final : public QWidget {
 public:
  OnboardingPlaceholder(std::function<void()> onComplete, QWidget* parent = nullptr);
};

}  // namespace varno
