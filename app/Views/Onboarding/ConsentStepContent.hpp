#pragma once

#include <QWidget>

#include "Managers/Onboarding/OnboardingModel.hpp"

class QCheckBox;
class QVBoxLayout;

namespace varno {

// The vault opt-in: one switch over the model's enableVault, and under it the box that says what
// the choice means. Nothing is stored here; the footer commits the choice.
class ConsentStepContent final : public QWidget {
 public:
  explicit ConsentStepContent(OnboardingModel& model, QWidget* parent = nullptr);
  ~ConsentStepContent() override;

  QCheckBox* vaultSwitch() const { return switch_; }

 private:
  void refresh();

  OnboardingModel& model_;
  ObserverList::Token token_;
  QCheckBox* switch_;
  QVBoxLayout* choice_;
  QWidget* box_ = nullptr;
};

}  // namespace varno
