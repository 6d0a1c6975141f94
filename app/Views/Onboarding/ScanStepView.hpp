#pragma once

#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "ViewModels/Onboarding/ScanStepModel.hpp"

class QLabel;
class QVBoxLayout;

namespace varno {

class Dispatcher;
class ElidedLabel;

// One client's card: its symbol, its selection mark (or "Not installed"), its name on one line
// and its chips. A tap (or Space) on an installed client's card toggles it.
class AgentFindingCard;
// One "Also bring in" switch: symbol, title, detail and mark; a tap (or Space) toggles it.
class ContentExtraRow;

// The scan step: scanning, the failure with "Retry", no client installed, or one card per client
// with the rules and skills switches below. Every choice goes straight into the model.
class ScanStepView final : public QWidget {
 public:
  ScanStepView(OnboardingModel& model, Dispatcher& dispatcher, QWidget* parent = nullptr);
  ~ScanStepView() override;

  ScanStepModel& stepModel() { return stepModel_; }
  // The card of a client; null when the result state does not show it.
  QWidget* card(const std::string& profileID) const;

 private:
  void rebuild();
  void refreshSelections();
  QWidget* buildLoaded();

  OnboardingModel& model_;
  Dispatcher& dispatcher_;
  ScanStepModel stepModel_;
  std::vector<std::pair<OnboardingModel::Field, ObserverList::Token>> tokens_;
  QVBoxLayout* column_;
  QWidget* content_ = nullptr;
  std::map<std::string, AgentFindingCard*> cards_;
  std::vector<ContentExtraRow*> extras_;
};

}  // namespace varno
