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

void ApprovalKeyGate::focusChanged(bool focused, const std::vector<int>& keysDownAtFocus) {
  if (focused == focused_) return;
  focused_ = focused;
  if (focused) {
    // Pressed for the program that had the keyboard: nothing until they come up.
    for (const int code : keysDownAtFocus) down_[code] = Down{true, false};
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
  // Down since its last event: no release seen, or one answered by a press at the same moment,
  // which is the window system repeating a key held down.
  const bool stillDown =
      found != down_.end() &&
      (!found->second.releasedAt || (event.time != 0 && *found->second.releasedAt == event.time));
  if (stillDown) {
    found->second.releasedAt.reset();
  } else {
    // Going down now. Before keys count it was meant for what the user saw before the panel; a
    // first event that is the keyboard's repeat belongs to a key that went down before the panel
    // had the keyboard.
    const bool held = !keysOpen_ || event.repeated;
    const Down now{held, held && keysOpen_};
    if (found == down_.end()) {
      found = down_.emplace(event.code, now).first;
    } else {
      found->second = now;
    }
  }
  const Down& down = found->second;
  if (!keysOpen_ || (down.held && !down.movesWhileHeld)) return Action::ignore;
  const bool moves = event.key == Key::tab || event.key == Key::other;
  // A key held down goes on moving the focus or the slider, and answers nothing.
  if (stillDown || event.repeated || down.held) return moves ? Action::passOn : Action::ignore;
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
  // Its first event is a release: it went down before the panel had the keyboard. The panel now
  // knows it is up, so its next press (unless it comes at this very moment, the window system's
  // repeat) is one it sees go down.
  if (found == down_.end()) found = down_.emplace(event.code, Down{true, keysOpen_}).first;
  found->second.releasedAt = event.time;
  const Down& down = found->second;
  if (!keysOpen_ || (down.held && !down.movesWhileHeld)) return Action::ignore;
  switch (event.key) {
    case Key::returnKey:
    case Key::enter:
    case Key::escape:
      return Action::ignore;
    case Key::space:
      // A button pressed by space clicks as it comes up; a held space pressed nothing.
      return down.held ? Action::ignore : Action::passOn;
    case Key::tab:
    case Key::other:
      return Action::passOn;
  }
  return Action::ignore;
}

}  // namespace varno
