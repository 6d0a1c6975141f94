#pragma once

#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "ViewModels/Onboarding/ReviewStepModel.hpp"

class QComboBox;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace varno {

namespace OnboardingViewKit {
class CopyButton;
}

// The review step: the summary of what the run will do (with the selected clients whose files
// cannot be read), the clash choices, the progress of the run, or its failure with "Retry". It
// hands over to the finish step when the run completes.
class ReviewStepView final : public QWidget {
 public:
  ReviewStepView(OnboardingModel& model, Dispatcher& dispatcher, QWidget* parent = nullptr);
  ~ReviewStepView() override;

  ReviewStepModel& stepModel() { return stepModel_; }

 private:
  void rebuild();
  void refreshProgress();
  void refreshResolutions();
  void refreshCopy();
  QWidget* buildSummary();
  QWidget* buildClashes();
  QWidget* buildIngesting();
  QWidget* buildError();

  OnboardingModel& model_;
  Dispatcher& dispatcher_;
  ReviewStepModel stepModel_;
  std::vector<std::pair<OnboardingModel::Field, ObserverList::Token>> tokens_;
  ObserverList::Token copyToken_;
  QVBoxLayout* column_;
  QWidget* content_ = nullptr;
  ReviewStepModel::State shownState_ = ReviewStepModel::State::summary;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* percent_ = nullptr;
  std::map<std::string, QComboBox*> pickers_;
  std::vector<OnboardingViewKit::CopyButton*> copyButtons_;
};

}  // namespace varno
