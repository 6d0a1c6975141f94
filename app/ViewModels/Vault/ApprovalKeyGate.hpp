#pragma once

#include <chrono>
#include <memory>

#include "VarnoControlPlane/Dispatcher.hpp"

namespace varno {

// What a key does on the approval panel. The panel comes up over the program the user is typing
// in and takes the keyboard from it, so the next key they meant for that program must not
// answer it: the panel takes no key until it has been on screen for `settleTime` or been
// clicked. Then Return (or Enter) answers "Allow" and Escape "Don't Allow"; space presses only a
// button the user moved to themselves (Tab or a click), never one the panel chose; Tab moves
// between the controls, and any other key goes to the control that has it (the slider's
// arrows). Main thread only.
class ApprovalKeyGate {
 public:
  static constexpr std::chrono::milliseconds settleTime{1000};

  enum class Key { returnKey, enter, escape, space, tab, other };
  enum class Action {
    // The key is dropped.
    ignore,
    allow,
    deny,
    // The focused button is pressed (the button the user moved to).
    pressFocusedButton,
    // The focused control handles it as usual (Tab moves the focus, arrows move the slider).
    passOn,
  };

  explicit ApprovalKeyGate(
      Dispatcher& dispatcher,
      Dispatcher::Duration settle = std::chrono::duration_cast<Dispatcher::Duration>(settleTime));
  ~ApprovalKeyGate();
  ApprovalKeyGate(const ApprovalKeyGate&) = delete;
  ApprovalKeyGate& operator=(const ApprovalKeyGate&) = delete;

  // The panel is on screen: keys count once `settle` has passed from now.
  void shown();
  // The user clicked the panel: keys count from now on.
  void clicked();
  bool takesKeys() const { return open_; }

  // What `key` does now; `onButtonTheUserChose` when the focus is on a button the user moved to
  // by Tab or a click; `repeated` for the keyboard's repeat of a key held down, which was
  // pressed for something else: it answers nothing.
  Action actionFor(Key key, bool onButtonTheUserChose, bool repeated = false) const;

 private:
  Dispatcher& dispatcher_;
  Dispatcher::Duration settle_;
  DispatchToken pending_;
  bool open_ = false;
  // Cleared when the gate goes, so an opening that was already running does nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace varno
