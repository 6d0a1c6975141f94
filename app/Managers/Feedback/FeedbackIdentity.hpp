#pragma once

#include <optional>
#include <string>

#include "Managers/Feedback/FeedbackToken.hpp"

namespace varno {

// Who sends a report: the installation's machine identifier and, when the host has one, its
// token.
struct FeedbackIdentity {
  std::string machineId;
  std::optional<FeedbackToken> token;

  bool operator==(const FeedbackIdentity&) const = default;
};

}  // namespace varno
