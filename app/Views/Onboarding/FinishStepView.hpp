#pragma once

#include <QWidget>

#include "ViewModels/Onboarding/FinishStepModel.hpp"

class QVBoxLayout;

namespace varno {

namespace OnboardingViewKit {
class CopyButton;
}

// The last step: "Varno is ready", the summary of the import, the clients it left out with a
// repair request to copy, and the import's notes to copy.
class FinishStepView final : public QWidget {
 public:
  FinishStepView(OnboardingModel& model, Dispatcher& dispatcher, QWidget* parent = nullptr);
  ~FinishStepView() override;

  FinishStepModel& stepModel() { return stepModel_; }

 private:
  void rebuild();
  void refreshCopy();

  OnboardingModel& model_;
  FinishStepModel stepModel_;
  ObserverList::Token reportToken_;
  ObserverList::Token copyToken_;
  QVBoxLayout* column_;
  QWidget* content_ = nullptr;
  OnboardingViewKit::CopyButton* copyReport_ = nullptr;
  OnboardingViewKit::CopyButton* copyNotes_ = nullptr;
};

}  // namespace varno
