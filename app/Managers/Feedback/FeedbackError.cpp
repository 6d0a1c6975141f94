/*
 * Builds the error values a failed submission is reported with. The named makers are the way in
 * for callers: each fills only the payload its case has and leaves the rest at zero, absent or
 * empty, so comparing two errors field by field is meaningful. The log text is composed once,
 * during construction, and handed to std::runtime_error.
 */
#include "Managers/Feedback/FeedbackError.hpp"

namespace varno {
namespace {

std::string feedbackErrorDescription(FeedbackError::Kind kind, long status,
                                     const std::optional<std::string>& code,
                                     const std::string& message) {
  switch (kind) {
    case FeedbackError::Kind::server:
      // The code is optional: status 503 without one gives "server(503)", with no trailing comma.
      return "server(" + std::to_string(status) + (code ? ", " + *code : std::string()) + ")";
    case FeedbackError::Kind::network:
      return "network(" + message + ")";
    case FeedbackError::Kind::missingIdentity:
      return "missingIdentity";
    case FeedbackError::Kind::rateLimited:
      return "rateLimited";
    case FeedbackError::Kind::badToken:
      return "badToken";
    case FeedbackError::Kind::badMessage:
      return "badMessage";
    case FeedbackError::Kind::missingMachineId:
      return "missingMachineId";
    case FeedbackError::Kind::decoding:
      return "decoding";
  }
  return "unknown";
}

}  // namespace

// The base class is initialised before the members, so the description reads code and message
// before they are moved from.
FeedbackError::FeedbackError(Kind kind, long status, std::optional<std::string> code,
                             std::string message)
    : std::runtime_error(feedbackErrorDescription(kind, status, code, message)),
      kind_(kind),
      status_(status),
      code_(std::move(code)),
      message_(std::move(message)) {}

FeedbackError FeedbackError::server(long status, std::optional<std::string> code) {
  return FeedbackError(Kind::server, status, std::move(code), {});
}

FeedbackError FeedbackError::network(std::string message) {
  return FeedbackError(Kind::network, 0, std::nullopt, std::move(message));
}

FeedbackError FeedbackError::of(Kind kind) { return FeedbackError(kind, 0, std::nullopt, {}); }

}  // namespace varno
