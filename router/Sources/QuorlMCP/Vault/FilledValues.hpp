#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "QuorlMCP/Vault/HiddenForms.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

class JSONRPCError;

// What a transport put into a server's url, headers, env or arguments from the vault or the
// environment, whatever kind of server it is. The transport keeps it here and the client reads
// it (MCPTransport::filledValues): every text that leaves for anyone else (an error, an end
// reason, a line of the log, a refusal told as a result, and so a stored failure, a listing or
// an answer) passes through shown() or shownValue(), so such a value leaves only in the request
// it was filled for. Safe from any thread.
class FilledValues {
 public:
  // The most of one server's text shown() hands out, and of the strings of one value
  // shownValue() hands out: a server's words can be any length.
  static constexpr std::size_t kShownBytes = 16 * 1024;

  // Keeps each value's forms (HiddenForms::addFilledValue): a value too short to be a secret is
  // not kept.
  void add(const std::set<std::string>& values);

  // The text with every value kept here replaced by "[REDACTED]", in each form it travels in,
  // and cut to `limit` bytes by the excerpt rule (redactedExcerpt): never longer than its cut.
  std::string shown(std::string_view text, std::size_t limit = kShownBytes) const;

  // A value the server sent (a refusal told as a result, a refusal's data) as shown(): every
  // string in it, keys included, hidden, and all of them together cut to `limit` bytes
  // (redactedJson).
  AnyCodable shownValue(AnyCodable value, std::size_t limit = kShownBytes) const;

  // A message of the server's as it wrote it, with every number that holds a value kept here
  // written as the "[REDACTED]" string (numbersHiddenAsWritten); nullopt when none does.
  std::optional<std::string> numbersHidden(std::string_view message) const;

  // The same error with its texts passed through shown(): an MCPError of the same kind and code,
  // a JSONRPCError as shownRefusal() shows it, an HTTPRequestError of the same kind; an
  // UnresolvedSecretsError names references only and stays. Any other error whose text held a
  // value, or was longer than the cut, becomes MCPError::connectionFailed with the text shown.
  std::exception_ptr shown(std::exception_ptr error) const;

  // A server's refusal as shown(): its code, its message shown, and its data as shownValue().
  JSONRPCError shownRefusal(const JSONRPCError& refusal) const;

 private:
  // The forms as they stand: a text being hidden keeps the set it started with, and hiding
  // never waits for another thread's.
  std::shared_ptr<const HiddenForms> forms() const;

  mutable std::mutex mutex_;
  std::shared_ptr<const HiddenForms> forms_ = std::make_shared<const HiddenForms>();
};

}  // namespace varno
