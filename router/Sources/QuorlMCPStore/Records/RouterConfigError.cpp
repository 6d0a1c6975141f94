/*
 * Builds the errors of an invalid configuration. Each factory pairs a kind with its message and
 * with the names involved, which callers can read without parsing the text. The constructor is
 * private, so these factories are the way to get a new error with a matching kind and text.
 */
#include "QuorlMCPStore/Records/RouterConfigError.hpp"

namespace varno {

// The text goes to the base class, which keeps its own copy for what(); the names are taken by
// value and moved into place.
RouterConfigError::RouterConfigError(Kind kind, const std::string& text, std::string server,
                                     std::string ns)
    : std::runtime_error(text),
      kind_(kind),
      server_(std::move(server)),
      namespace_(std::move(ns)) {}

RouterConfigError RouterConfigError::serverMissingTransport(const std::string& server) {
  return RouterConfigError(
      Kind::serverMissingTransport,
      "router_config invalid: server \"" + server + "\" has neither a command nor a url", server,
      {});
}

RouterConfigError RouterConfigError::namespaceRefsUnknownServer(const std::string& namespaceName,
                                                                const std::string& server) {
  // The message names the namespace first, but the constructor takes the server before the
  // namespace. Both are strings, so the compiler would not notice a swap.
  return RouterConfigError(Kind::namespaceRefsUnknownServer,
                           "router_config invalid: namespace \"" + namespaceName +
                               "\" references unknown server \"" + server + "\"",
                           server, namespaceName);
}

RouterConfigError RouterConfigError::emptyServerName() {
  return RouterConfigError(Kind::emptyServerName,
                           "router_config invalid: a server entry has an empty name", {}, {});
}

RouterConfigError RouterConfigError::invalidServerName(const std::string& server) {
  return RouterConfigError(Kind::invalidServerName,
                           "router_config invalid: server name \"" + server +
                               "\" is not a single file name on one line of at most 200 bytes",
                           server, {});
}

}  // namespace varno
