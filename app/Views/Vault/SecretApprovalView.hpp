#pragma once

#include <QColor>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <functional>

#include "Support/GrantMode.hpp"
#include "ViewModels/Vault/ApprovalKeyGate.hpp"
#include "ViewModels/Vault/ApprovalViewModel.hpp"

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class QKeyEvent;

namespace varno {

class GlassDurationSlider;
class GlassPanel;

// The approval panel's card: which secret is asked for, by whom, the command that will run with
// it, whether the caller is the verified router, how long to remember the approval (verified
// callers only), and "Don't Allow" (Escape) and "Allow" (Return). Each request is answered once:
// the first button, key or close decides, anything after it is ignored. Keys follow
// ApprovalKeyGate: none counts until the card has been on screen a moment or been clicked, and
// the focus starts on the card itself, so space presses only a button the user moved to.
class SecretApprovalView final : public QWidget {
 public:
  using Resolve = std::function<void(const ApprovalDecision&)>;

  SecretApprovalView(ApprovalViewModel model, QColor accent, Resolve resolve,
                     Dispatcher& dispatcher, QWidget* parent = nullptr);

  const ApprovalViewModel& model() const { return model_; }
  // Moves the remember slider, as the user would.
  void setStop(int stop);
  bool answered() const { return answered_; }
  // "Don't Allow", unless the request was answered already.
  void deny();
  void allow();
  // The card is on screen (its window shown): keys count once it has been seen.
  void shown();
  // Whether keys answer yet.
  bool takesKeys() const { return gate_.takesKeys(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildCommandBox(QWidget* card, QVBoxLayout* column);
  // Where the secret goes: a symbol and "Sent to" / "Given to", then the place whole (a
  // program's command line in a box), wrapped where it is long and never cut.
  void buildDestinationLine(QWidget* card, QVBoxLayout* column);
  // Keys and clicks of the card, its controls and its window pass the gate first.
  void watch(QWidget* widget);
  bool filterKey(QKeyEvent* event);
  // A tinted note under the secret: its symbol and its text, centred, wrapping as needed.
  void addNoteRow(const ApprovalViewModel::CallerNote& note, const QString& objectName,
                  QWidget* card, QVBoxLayout* column);
  void buildRememberPicker(QWidget* card, QVBoxLayout* column);
  void refreshStop();
  void answer(const ApprovalDecision& decision);

  ApprovalViewModel model_;
  QColor accent_;
  Resolve resolve_;
  bool answered_ = false;
  ApprovalKeyGate gate_;
  // The button the user moved the focus to (Tab or a click), if any.
  QPointer<QPushButton> chosenButton_;
  GlassPanel* card_ = nullptr;
  QLabel* phrase_ = nullptr;
  GlassDurationSlider* slider_ = nullptr;
  std::array<QLabel*, ApprovalViewModel::stopCount> stopLabels_{};
};

}  // namespace varno
