#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "Managers/Onboarding/OnboardingModel.hpp"
#include "ViewModels/Onboarding/OnboardingFooter.hpp"

class QScrollArea;
class QVBoxLayout;

namespace varno {

struct AppContext;
class OnboardingShell;
class StepIndicator;

// The window's content until onboarding is done: the top row (icon, "Varno Setup", the step
// dots), the current step in a scroll area, and the footer. It owns the flow's one model, makes
// the window compact the first time it is in one, and on "Open Varno" grows the window to the
// main window's size before it calls `onComplete`, once.
class OnboardingFlow final : public QWidget {
 public:
  OnboardingFlow(OnboardingModel::Services services, AppContext& context,
                 std::function<void()> onComplete, QWidget* parent = nullptr);
  ~OnboardingFlow() override;

  OnboardingModel& model() { return model_; }
  OnboardingShell* shell() const { return shell_; }
  StepIndicator* stepIndicator() const { return indicator_; }
  // The view of the current step.
  QWidget* stepView() const { return stepView_; }
  bool isMorphing() const { return isMorphing_; }

  // Ends the flow: grows the window, then calls onComplete (at once without a window).
  void openVarno();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void showStep();
  void refreshFooter();
  QWidget* makeStepView();

  AppContext& context_;
  OnboardingModel model_;
  OnboardingFlowActions actions_;
  std::function<void()> onComplete_;
  bool reduceMotion_;
  std::vector<std::pair<OnboardingModel::Field, ObserverList::Token>> tokens_;
  QPointer<QWidget> hostWindow_;
  bool didSize_ = false;
  bool isMorphing_ = false;
  bool completed_ = false;
  StepIndicator* indicator_;
  OnboardingShell* shell_;
  QScrollArea* scroll_;
  QWidget* page_;
  QVBoxLayout* pageColumn_;
  QWidget* stepView_ = nullptr;
  OnboardingStep shownStep_;
};

}  // namespace varno
