#include "ViewModels/Vault/ApprovalKeyGate.hpp"

namespace varno {

ApprovalKeyGate::ApprovalKeyGate(Dispatcher& dispatcher, Dispatcher::Duration settle)
    : dispatcher_(dispatcher), settle_(settle) {}

ApprovalKeyGate::~ApprovalKeyGate() {
  *alive_ = false;
  dispatcher_.cancel(pending_);
}

void ApprovalKeyGate::shown() {
  if (open_ || pending_) return;
  pending_ = dispatcher_.postAfter(settle_, [this, alive = alive_] {
    if (!*alive) return;
    pending_ = {};
    open_ = true;
  });
}

void ApprovalKeyGate::clicked() {
  dispatcher_.cancel(pending_);
  pending_ = {};
  open_ = true;
}

ApprovalKeyGate::Action ApprovalKeyGate::actionFor(Key key, bool onButtonTheUserChose,
                                                   bool repeated) const {
  if (!open_) return Action::ignore;
  if (repeated && key != Key::tab && key != Key::other) return Action::ignore;
  switch (key) {
    case Key::returnKey:
    case Key::enter:
      // A button the user moved to answers for itself, so Return on "Don't Allow" refuses.
      return onButtonTheUserChose ? Action::pressFocusedButton : Action::allow;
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

}  // namespace varno
