#include "ViewModels/Vault/ApprovalKeyGate.hpp"

namespace varno {

ApprovalKeyGate::ApprovalKeyGate(Dispatcher& dispatcher, Dispatcher::Duration settle)
    : dispatcher_(dispatcher), settle_(settle) {}

ApprovalKeyGate::~ApprovalKeyGate() {
  *alive_ = false;
  dispatcher_.cancel(clicksPending_);
  dispatcher_.cancel(keysPending_);
}

void ApprovalKeyGate::exposed() {
  if (exposed_) return;
  exposed_ = true;
  clicksPending_ = dispatcher_.postAfter(settle_, [this, alive = alive_] {
    if (!*alive) return;
    clicksPending_ = {};
    clicksOpen_ = true;
  });
  startKeysWait();
}

void ApprovalKeyGate::focusChanged(bool focused) {
  if (focused == focused_) return;
  focused_ = focused;
  if (focused) {
    startKeysWait();
    return;
  }
  // What is typed now goes to another window: no key the panel knew is known any more.
  dispatcher_.cancel(keysPending_);
  keysPending_ = {};
  keysOpen_ = false;
  down_.clear();
}

void ApprovalKeyGate::startKeysWait() {
  if (!exposed_ || !focused_ || keysOpen_ || keysPending_) return;
  keysPending_ = dispatcher_.postAfter(settle_, [this, alive = alive_] {
    if (!*alive) return;
    keysPending_ = {};
    keysOpen_ = true;
  });
}

ApprovalKeyGate::Action ApprovalKeyGate::pressed(const KeyEvent& event, bool onButtonTheUserChose) {
  auto found = down_.find(event.code);
  // A release answered by a press at the same moment is the window system repeating a key held
  // down.
  const bool wentUp = found != down_.end() && found->second.releasedAt &&
                      !(event.time != 0 && *found->second.releasedAt == event.time);
  const bool held = found != down_.end() && !wentUp;
  if (held) {
    found->second.releasedAt.reset();
  } else if (found == down_.end()) {
    found = down_.emplace(event.code, firstSeen()).first;
  } else {
    found->second = Down{!keysOpen_, false};
  }
  const Down& down = found->second;
  if (!keysOpen_ || (down.unseenDown && !down.firstSeenWhileOpen)) return Action::ignore;
  const bool moves = event.key == Key::tab || event.key == Key::other;
  // A key held down goes on moving the focus or the slider, and answers nothing; so does one
  // whose going down the panel did not see.
  if (held || event.repeated || down.unseenDown) return moves ? Action::passOn : Action::ignore;
  switch (event.key) {
    case Key::returnKey:
    case Key::enter:
      // A button the user moved to answers for itself, so Return on "Don't Allow" refuses.
      if (onButtonTheUserChose) return Action::pressFocusedButton;
      return endSeen_ ? Action::allow : Action::ignore;
    case Key::escape:
      return Action::deny;
    case Key::space:
      return onButtonTheUserChose ? Action::pressFocusedButton : Action::ignore;
    case Key::tab:
    case Key::other:
      return Action::passOn;
  }
  return Action::ignore;
}

ApprovalKeyGate::Action ApprovalKeyGate::released(const KeyEvent& event) {
  auto found = down_.find(event.code);
  // Its first event is a release: the panel knows it is up, so its next press (unless it comes at
  // this very moment, the window system's repeat) is one it sees go down.
  if (found == down_.end()) found = down_.emplace(event.code, firstSeen()).first;
  found->second.releasedAt = event.time;
  const Down& down = found->second;
  if (!keysOpen_ || (down.unseenDown && !down.firstSeenWhileOpen)) return Action::ignore;
  switch (event.key) {
    case Key::returnKey:
    case Key::enter:
    case Key::escape:
      return Action::ignore;
    case Key::space:
      // A button pressed by space clicks as it comes up; one the panel did not see go down
      // pressed nothing.
      return down.unseenDown ? Action::ignore : Action::passOn;
    case Key::tab:
    case Key::other:
      return Action::passOn;
  }
  return Action::ignore;
}

ApprovalKeyGate::Down ApprovalKeyGate::firstSeen() const {
  // Nothing tells a key going down from one held since before the panel had the keyboard whose
  // first repeat came only now: it is taken as held until its release is seen.
  return Down{true, keysOpen_};
}

}  // namespace varno
