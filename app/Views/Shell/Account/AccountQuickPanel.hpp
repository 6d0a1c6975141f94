#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QToolButton>
#include <functional>
#include <map>
#include <string>

#include "ViewModels/Account/AccountPanelModel.hpp"

namespace varno {

class AccountAvatar;
class AccountIdentity;
class Dot;
class SegmentedControl;

// The popover the account pill opens, 320 wide: the account and the router's status, the setup
// at a glance (rows that open their section), the two quick settings, the shortcuts, and the
// trash and settings buttons. Every figure follows the model while the panel is open.
class AccountQuickPanel final : public QFrame {
 public:
  // What the panel's buttons ask of the window.
  struct Actions {
    // Closes the popover.
    std::function<void()> dismiss;
    std::function<void()> refreshServers;
    std::function<void()> sendFeedback;
    std::function<void()> checkForUpdates;
    std::function<void()> openSettings;
    // "Check for Updates…" is off, with this tooltip, while no update feed is configured.
    bool checkForUpdatesEnabled = true;
    QString checkForUpdatesHelp;
    // "Send Feedback…" is off, with this tooltip, while no feedback service is configured.
    bool sendFeedbackEnabled = true;
    QString sendFeedbackHelp;
  };

  AccountQuickPanel(AccountPanelModel& model, AccountIdentity& identity, Actions actions,
                    QWidget* parent = nullptr);
  ~AccountQuickPanel() override;

  void refresh();
  // Stops following the model and the identity: the window calls it when the popover closes,
  // as the panel's deletion waits for the event loop and may come after theirs.
  void detach();

 private:
  void refreshAccount();
  QWidget* makeHeader();
  QWidget* makeStats();
  QWidget* makeSettings();
  QWidget* makeActions();
  QWidget* makeFooter();
  void run(AccountPanelModel::Action action);

  AccountPanelModel& model_;
  AccountIdentity& identity_;
  Actions actions_;
  ObserverList::Token modelToken_;
  ObserverList::Token identityToken_;
  bool attached_ = true;
  AccountAvatar* avatar_ = nullptr;
  QLabel* name_ = nullptr;
  Dot* statusDot_ = nullptr;
  QLabel* status_ = nullptr;
  std::map<std::string, QLabel*> statValues_;
  QCheckBox* autoSync_ = nullptr;
  SegmentedControl* appearance_ = nullptr;
  QToolButton* trash_ = nullptr;
  QToolButton* settings_ = nullptr;
};

}  // namespace varno
