#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace varno {

// A failure of the HTTP layer itself (no connection, a time limit, a cancelled request), as
// opposed to a reply that came and was refused. The HTTP transport passes it on unchanged.
class HTTPRequestError : public std::runtime_error {
 public:
  enum class Kind {
    failed,     // the connection or the exchange broke; the text says how
    timedOut,   // one of the request's time limits passed
    cancelled,  // the transport was closed while the request was in flight
  };

  // `text` is what a user reads; `detail`, the HTTP library's own words, is only for a log.
  HTTPRequestError(Kind kind, const std::string& text, std::string detail = {})
      : std::runtime_error(text), kind_(kind), detail_(std::move(detail)) {}

  static HTTPRequestError timedOut() { return {Kind::timedOut, "The request timed out."}; }
  static HTTPRequestError cancelled() { return {Kind::cancelled, "The request was cancelled."}; }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

 private:
  Kind kind_;
  std::string detail_;
};

}  // namespace varno
