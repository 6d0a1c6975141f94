#pragma once

#include <QColor>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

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
// the first button, key or close decides, anything after it is ignored. Keys and clicks follow
// ApprovalKeyGate: none counts until the card has been on screen a moment (keys: on screen with
// the keyboard), a key already down when the card got the keyboard waits for its release while
// any other acts at its first press, and the focus starts on the card itself, so space presses
// only a button the user moved to. What runs is shown whole; when it is
// too tall for the screen it scrolls, and "Allow" takes no input until its end was in view.
class SecretApprovalView final : public QWidget {
 public:
  using Resolve = std::function<void(const ApprovalDecision&)>;
  // The keys the window system reports down now (keysDownNow), asked when the card's window
  // gets the keyboard.
  using KeysDown = std::function<std::vector<int>()>;

  SecretApprovalView(ApprovalViewModel model, QColor accent, Resolve resolve,
                     Dispatcher& dispatcher, KeysDown keysDown, QWidget* parent = nullptr);

  const ApprovalViewModel& model() const { return model_; }
  // Moves the remember slider, as the user would.
  void setStop(int stop);
  bool answered() const { return answered_; }
  // "Don't Allow", unless the request was answered already.
  void deny();
  void allow();
  // The card's window was shown: clicks count once the window system has exposed it for a moment,
  // keys once it has also had the keyboard that long (ApprovalKeyGate).
  void shown();
  // Whether keys and clicks answer yet.
  bool takesKeys() const { return gate_.takesKeys(); }
  // Limits the card to `maxHeight` (the screen's room) by letting the command box scroll; "Allow"
  // then takes no input until the box's end was scrolled into view. Whether the box scrolls.
  bool fitHeight(int maxHeight);
  // Whether "Allow" may be pressed now.
  bool allowTakesInput() const { return gate_.allowTakesInput(); }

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
  // The card's window got the keyboard.
  void keyboardCame();
  // Once the end of a scrolling command box has been in view, "Allow" takes input.
  void checkEndInView();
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
  KeysDown keysDown_;
  // The button the user moved the focus to (Tab or a click), if any.
  QPointer<QPushButton> chosenButton_;
  QPointer<QPushButton> allowButton_;
  // The box that shows what runs (a command, or a program's command line), if any.
  QPointer<QWidget> scrollBox_;
  QLabel* scrollHint_ = nullptr;
  // A mouse press came before clicks counted: its moves and release do nothing either.
  bool swallowingClick_ = false;
  GlassPanel* card_ = nullptr;
  QLabel* phrase_ = nullptr;
  GlassDurationSlider* slider_ = nullptr;
  std::array<QLabel*, ApprovalViewModel::stopCount> stopLabels_{};
};

}  // namespace varno
