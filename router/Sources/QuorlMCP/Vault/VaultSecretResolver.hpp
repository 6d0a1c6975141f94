#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlMCP/Vault/VaultBrokerClient.hpp"

namespace varno {

// Vault references in text values: `${vault:NAME}`, NAME being everything up to the first `}`
// (blanks included, possibly empty; no escapes, nesting or defaults). A `${vault:` without a
// later `}` is plain text. resolve() caches nothing: every reference, even a repeated one, is
// given to its lookup, in the order of the text (askingOncePerName makes one that remembers).
class VaultSecretResolver {
 public:
  using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

  // Replaces every reference by lookup(NAME), keeping it as written when the lookup has none. A
  // text without `${vault:` is returned unchanged without any lookup.
  static std::string resolve(std::string_view text, const Lookup& lookup);

  // Whether the text holds a reference as resolve() reads it (a `${vault:` with a later `}`).
  static bool holdsReference(std::string_view text);

  // The same, asking the vault broker for each NAME (server as given, 120 s for each answer).
  static std::string resolve(std::string_view text, const std::optional<std::string>& server);

  // The broker's answer for NAME on behalf of `server` (120 s for the answer); none when it
  // does not resolve it.
  static std::optional<std::string> lookUp(const std::string& name,
                                           const std::optional<std::string>& server);
  // The same with the whole context of the request (server, destination, digest…). Throws
  // VaultBrokerFailure when the broker could not decide at all (its "error" answer).
  static std::optional<std::string> lookUp(const std::string& name,
                                           const VaultRequestContext& context);

  // For a server's environment or header value: like resolve(text, lookup), but each non-empty
  // secret is added to `secrets` and each NAME the lookup has none for is appended to
  // `unresolved` (once per occurrence, in order). The caller must not use a text that left
  // anything unresolved.
  // `lookup`, adding each non-empty secret to `secrets` and each NAME it has none for to
  // `unresolved`. The three must outlive the lookup returned.
  // `lookup` asked at most once per NAME: a NAME referred to again (in a url and a header, in
  // two variables, in a command and its env_vars) gets the first answer, a secret or none, so
  // the user is asked once per secret per start. Make one for each start: an answer given
  // "Once" holds for it alone. A lookup that throws is asked again next time. Safe to share
  // between threads.
  static Lookup askingOncePerName(Lookup lookup);

  static Lookup tracking(const Lookup& lookup, std::set<std::string>& secrets,
                         std::vector<std::string>& unresolved);

  static std::string resolveTracking(std::string_view text, const Lookup& lookup,
                                     std::set<std::string>& secrets,
                                     std::vector<std::string>& unresolved);

  // For a command the user must consent to: asks the broker with the command and cwd as
  // context. Each non-empty secret is added to `secrets` (what the caller must hide in any
  // output); each NAME the broker does not resolve is appended to `unresolved` (once per
  // occurrence, in order) and its reference stays as written. An empty secret replaces the
  // reference with nothing and is not added. Throws VaultBrokerFailure as lookUp does.
  static std::string resolveForInjection(std::string_view text, const std::string& command,
                                         const std::optional<std::string>& cwd,
                                         const std::string& server, std::set<std::string>& secrets,
                                         std::vector<std::string>& unresolved);
  // The same with the whole context the command is asked with (injectedCommandContext).
  static std::string resolveForInjection(std::string_view text, const VaultRequestContext& context,
                                         std::set<std::string>& secrets,
                                         std::vector<std::string>& unresolved);
};

}  // namespace varno
