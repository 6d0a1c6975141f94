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
// - nothing counts until the panel has been exposed on screen for `settleTime`: a mouse press
//   before then does nothing at all (it neither presses a control nor lets a later release click
//   one), and a key does nothing;
// - a key counts only when it went down after that: a key already down (held since before the
//   panel came, its repeats arriving with or without the repeat mark) answers nothing until its
//   release was seen, and the window system's repeat sent as a release and a press at one moment
//   is no release;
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

  // The panel is exposed on screen: keys and clicks count once `settle` has passed from the first
  // time. Later calls change nothing.
  void exposed();
  bool takesKeys() const { return open_; }
  // Whether a mouse press may do anything.
  bool takesClicks() const { return open_; }

  // What runs does not fit: "Allow" takes no input until endSeen().
  void endOutOfSight() { endSeen_ = false; }
  void endSeen() { endSeen_ = true; }
  bool isEndSeen() const { return endSeen_; }
  // Whether "Allow" may be pressed now, by the mouse or by a key.
  bool allowTakesInput() const { return open_ && endSeen_; }

  // What a key going down does now; `onButtonTheUserChose` when the focus is on a button the
  // user moved to by Tab or a click.
  Action pressed(const KeyEvent& event, bool onButtonTheUserChose);
  // What a key coming up does now: it answers nothing, and reaches the control only when its press
  // could have.
  Action released(const KeyEvent& event);

 private:
  // A key seen going down and not yet up for good.
  struct Down {
    // It went down before the gate opened.
    bool beforeOpen = false;
    // The time of the release seen since, if any.
    std::optional<std::uint64_t> releasedAt = std::nullopt;
  };

  Dispatcher& dispatcher_;
  Dispatcher::Duration settle_;
  DispatchToken pending_;
  bool open_ = false;
  bool endSeen_ = true;
  std::map<int, Down> down_;
  // Cleared when the gate goes, so an opening that was already running does nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace varno
