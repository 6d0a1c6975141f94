#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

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
// - a key counts only when the panel saw it go down while keys counted. A key the panel never saw
//   come up may be one held since before it had the keyboard, its repeats arriving with or without
//   the repeat mark, its first one only after keys began to count: so a key whose first event the
//   panel sees answers nothing until its release was seen (one first seen while keys count is
//   taken as held: Tab and the arrows still move), and the window system's repeat sent as a
//   release and a press at one moment is no release. Losing the keyboard forgets every key;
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

  // One key going down or up: the toolkit's code for it (which physical key), what it does here,
  // the window system's time of the event in milliseconds (0 when it gives none), and whether
  // the toolkit marked it as the keyboard's repeat.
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
  // The panel's window got (true) or lost (false) the keyboard. Losing it stops keys counting
  // until the panel has had it for `settle` again.
  void focusChanged(bool focused);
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
    // The panel did not see it go down while keys counted: it went down before, or its first
    // event came without its going down.
    bool unseenDown = false;
    // Its first event came while keys counted: it is taken as held (it moves the focus or the
    // slider, and answers nothing). One seen before then does nothing at all until it comes up.
    bool firstSeenWhileOpen = false;
    // The time of the release seen since, if any.
    std::optional<std::uint64_t> releasedAt = std::nullopt;
  };

  // Starts the wait before keys count, when the panel is exposed and has the keyboard.
  void startKeysWait();
  // What is known of a key at its first event.
  Down firstSeen() const;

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
