#pragma once

#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace varno {

// What a transport put into a server's url, headers, env or arguments from the vault or the
// environment. The transport keeps it, and every text it hands out (an error, its end reason, a
// line it logs) passes through shown(): such a value leaves the transport only in the request it
// was filled for, never in an error, a log line, a stored failure or an answer. Safe from any
// thread.
class FilledValues {
 public:
  void add(const std::set<std::string>& values);

  // The text with every value kept here replaced by "[REDACTED]" (redactSecrets).
  std::string shown(std::string_view text) const;

  // The same error with its texts passed through shown(): an MCPError of the same kind and code,
  // a JSONRPCError of the same code (without its data), an HTTPRequestError of the same kind; an
  // UnresolvedSecretsError names references only and
  // stays. Any other error whose text held a value becomes MCPError::connectionFailed with the
  // text shown.
  std::exception_ptr shown(std::exception_ptr error) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> values_;
};

}  // namespace varno
