#pragma once

#include <stdexcept>
#include <string>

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

  HTTPRequestError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}

  static HTTPRequestError timedOut() { return {Kind::timedOut, "The request timed out."}; }
  static HTTPRequestError cancelled() { return {Kind::cancelled, "The request was cancelled."}; }

  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace varno
