#pragma once

#include "Managers/Vault/ApprovalRequest.hpp"

namespace varno {

// Shows the floating approval panel. The desktop program backs it with its panel; tests record
// the calls.
class ApprovalPresenter {
 public:
  virtual ~ApprovalPresenter() = default;
  // Shows the panel for `request`, replacing any panel already shown. False when it cannot be
  // shown (no screen to show it on, the window did not come up): the request is then answered
  // at once rather than left waiting for a panel nobody sees.
  virtual bool present(const ApprovalRequest& request) = 0;
  // Takes the panel away, if one is shown.
  virtual void close() = 0;
};

}  // namespace varno
