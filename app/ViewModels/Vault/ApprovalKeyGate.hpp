#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "VarnoControlPlane/Dispatcher.hpp"

namespace varno {

// What a key or a click does on the approval panel. The panel comes up over the program the user
// is typing or clicking in, always at the same place, and takes the keyboard from it, so what
// they meant for that program must not answer it:
// - no click counts until the panel has been exposed on screen for `settleTime`: a mouse press
//   before then does nothing at all (it neither presses a control nor lets a later release click
//   one);
// - no key counts until the panel has been exposed and had the keyboard for `settleTime` without
//   a break: the window system may hand it the keyboard long after showing it (focus-stealing
//   prevention, the focus following the pointer), and what was typed meanwhile went elsewhere;
// - a key already down when the panel got the keyboard is held: one the window system reports
//   down at that moment, one whose first event is the keyboard's repeat (the repeat mark, or a
//   release and a press at one moment), and one pressed before keys counted. A held key answers
//   nothing until its release was seen (its repeats still move the focus or the slider when
//   they came after keys began to count). Any other key the panel sees go down acts at once, so
//   every answer takes one press. Losing the keyboard forgets every key;
// - "Allow" takes no input until the end of what runs has been in view (a command too tall for
//   the screen scrolls).
// Then Return (or Enter) answers "Allow" and Escape "Don't Allow"; space presses only a button the
// user moved to themselves (Tab or a click), never one the panel chose; Tab moves between the
// controls, and any other key goes to the control that has it (the slider's arrows). Main thread
// only.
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

  // One key going down or up: its code (which physical key: the window system's code for it,
  // which keysDownAtFocus also names), what it does here, the window system's time of the event
  // in milliseconds (0 when it gives none), and whether the toolkit marked it as the keyboard's
  // repeat.
  struct KeyEvent {
    int code = 0;
    Key key = Key::other;
    std::uint64_t time = 0;
    bool repeated = false;
  };

  explicit ApprovalKeyGate(
      Dispatcher& dispatcher,
      Dispatcher::Duration settle = std::chrono::duration_cast<Dispatcher::Duration>(settleTime));
  ~ApprovalKeyGate();
  ApprovalKeyGate(const ApprovalKeyGate&) = delete;
  ApprovalKeyGate& operator=(const ApprovalKeyGate&) = delete;

  // The panel is exposed on screen: clicks count once `settle` has passed from the first time, and
  // keys once it has also had the keyboard that long. Later calls change nothing.
  void exposed();
  // The panel's window got (true) or lost (false) the keyboard; with it, the keys the window
  // system reports down at that moment (by the codes of KeyEvent), which are held. Losing it
  // stops keys counting until the panel has had it for `settle` again.
  void focusChanged(bool focused, const std::vector<int>& keysDownAtFocus = {});
  bool takesKeys() const { return keysOpen_; }
  // Whether a mouse press may do anything.
  bool takesClicks() const { return clicksOpen_; }

  // What runs does not fit: "Allow" takes no input until endSeen().
  void endOutOfSight() { endSeen_ = false; }
  void endSeen() { endSeen_ = true; }
  bool isEndSeen() const { return endSeen_; }
  // Whether "Allow" may be pressed now by the mouse (a key also waits for takesKeys()).
  bool allowTakesInput() const { return clicksOpen_ && endSeen_; }

  // What a key going down does now; `onButtonTheUserChose` when the focus is on a button the
  // user moved to by Tab or a click.
  Action pressed(const KeyEvent& event, bool onButtonTheUserChose);
  // What a key coming up does now: it answers nothing, and reaches the control only when its press
  // could have.
  Action released(const KeyEvent& event);

 private:
  // A key seen, and not yet up for good.
  struct Down {
    // It was down before keys counted, or before the panel had the keyboard: it answers nothing
    // until it comes up.
    bool held = false;
    // Held, and first seen while keys counted: its repeats move the focus or the slider. One
    // known before then does nothing at all until it comes up.
    bool movesWhileHeld = false;
    // The time of the release seen since, if any.
    std::optional<std::uint64_t> releasedAt = std::nullopt;
  };

  // Starts the wait before keys count, when the panel is exposed and has the keyboard.
  void startKeysWait();

  Dispatcher& dispatcher_;
  Dispatcher::Duration settle_;
  DispatchToken clicksPending_;
  DispatchToken keysPending_;
  bool exposed_ = false;
  bool focused_ = false;
  bool clicksOpen_ = false;
  bool keysOpen_ = false;
  bool endSeen_ = true;
  std::map<int, Down> down_;
  // Cleared when the gate goes, so an opening that was already running does nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace varno
