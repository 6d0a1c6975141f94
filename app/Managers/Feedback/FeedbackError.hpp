#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace varno {

// Why a report did not become a ticket. It carries no text for the user: the form words each
// case itself. what() is a short description for logs ("server(429, rate_limited)").
class FeedbackError : public std::runtime_error {
 public:
  enum class Kind {
    server,   // a reply outside the service's table: status() and code()
    network,  // no reply: message()
    missingIdentity,
    rateLimited,
    badToken,
    badMessage,
    missingMachineId,
    decoding,
  };

  static FeedbackError server(long status, std::optional<std::string> code = std::nullopt);
  static FeedbackError network(std::string message);
  static FeedbackError of(Kind kind);  // a case without payload

  Kind kind() const { return kind_; }
  long status() const { return status_; }
  const std::optional<std::string>& code() const { return code_; }
  const std::string& message() const { return message_; }

  // Same case, same payload.
  bool operator==(const FeedbackError& other) const {
    return kind_ == other.kind_ && status_ == other.status_ && code_ == other.code_ &&
           message_ == other.message_;
  }

 private:
  FeedbackError(Kind kind, long status, std::optional<std::string> code, std::string message);

  Kind kind_;
  long status_ = 0;
  std::optional<std::string> code_;
  std::string message_;
};

}  // namespace varno
