#include "ViewModels/Vault/ApprovalKeyGate.hpp"

namespace varno {

ApprovalKeyGate::ApprovalKeyGate(Dispatcher& dispatcher, Dispatcher::Duration settle)
    : dispatcher_(dispatcher), settle_(settle) {}

ApprovalKeyGate::~ApprovalKeyGate() {
  *alive_ = false;
  dispatcher_.cancel(pending_);
}

void ApprovalKeyGate::exposed() {
  if (open_ || pending_) return;
  pending_ = dispatcher_.postAfter(settle_, [this, alive = alive_] {
    if (!*alive) return;
    pending_ = {};
    open_ = true;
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
  } else {
    found = down_.insert_or_assign(event.code, Down{!open_}).first;
  }
  if (!open_ || found->second.beforeOpen) return Action::ignore;
  const bool moves = event.key == Key::tab || event.key == Key::other;
  // A key held down goes on moving the focus or the slider, and answers nothing.
  if (held || event.repeated) return moves ? Action::passOn : Action::ignore;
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
  const auto found = down_.find(event.code);
  const bool beforeOpen = found == down_.end() || found->second.beforeOpen;
  if (found != down_.end()) found->second.releasedAt = event.time;
  if (!open_ || beforeOpen) return Action::ignore;
  switch (event.key) {
    case Key::returnKey:
    case Key::enter:
    case Key::escape:
      return Action::ignore;
    case Key::space:
    case Key::tab:
    case Key::other:
      // A button pressed by space clicks as it comes up.
      return Action::passOn;
  }
  return Action::ignore;
}

}  // namespace varno
