#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Managers/Feedback/FeedbackAttachment.hpp"

namespace varno {

// What one submission achieved: the ticket (the service may acknowledge one without naming it)
// and the attachments that did not arrive, in the order they were given.
struct FeedbackSubmitResult {
  std::optional<std::string> ticketId;
  std::vector<FeedbackAttachment> failedAttachments;

  bool operator==(const FeedbackSubmitResult&) const = default;
};

}  // namespace varno
