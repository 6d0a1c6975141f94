#pragma once

#include <cstddef>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace varno {

class JSONRPCError;

// What a transport put into a server's url, headers, env or arguments from the vault or the
// environment, whatever kind of server it is. The transport keeps it here and the client reads
// it (MCPTransport::filledValues): every text that leaves for anyone else (an error, an end
// reason, a line of the log, and so a stored failure, a listing or an answer) passes through
// shown(), so such a value leaves only in the request it was filled for. Safe from any thread.
class FilledValues {
 public:
  // The most of one server's text shown() hands out: a server's words can be any length.
  static constexpr std::size_t kShownBytes = 16 * 1024;

  // Keeps each value's forms (hiddenForms): a value too short to be a secret is not kept.
  void add(const std::set<std::string>& values);

  // The text with every value kept here replaced by "[REDACTED]", in each form it travels in,
  // and cut to `limit` bytes by the excerpt rule (redactedExcerpt): never longer than its cut.
  std::string shown(std::string_view text, std::size_t limit = kShownBytes) const;

  // The same error with its texts passed through shown(): an MCPError of the same kind and code,
  // a JSONRPCError of the same code (without its data), an HTTPRequestError of the same kind; an
  // UnresolvedSecretsError names references only and stays. Any other error whose text held a
  // value, or was longer than the cut, becomes MCPError::connectionFailed with the text shown.
  std::exception_ptr shown(std::exception_ptr error) const;

  // A server's refusal as shown(): its code, its message shown, and its data only when that holds
  // nothing to hide (nothing shows it).
  JSONRPCError shownRefusal(const JSONRPCError& refusal) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> forms_;
};

}  // namespace varno
