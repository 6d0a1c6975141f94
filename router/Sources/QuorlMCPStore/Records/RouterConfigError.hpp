#pragma once

#include <stdexcept>
#include <string>

namespace varno {

// A configuration that fails validation. what() is the text shown to users, e.g.
// `router_config invalid: server "fs" has neither a command nor a url`.
class RouterConfigError : public std::runtime_error {
 public:
  enum class Kind {
    serverMissingTransport,
    namespaceRefsUnknownServer,
    emptyServerName,
    invalidServerName
  };

  static RouterConfigError serverMissingTransport(const std::string& server);
  static RouterConfigError namespaceRefsUnknownServer(const std::string& namespaceName,
                                                      const std::string& server);
  static RouterConfigError emptyServerName();
  // A name isValidServerName refuses, on its way into the store.
  static RouterConfigError invalidServerName(const std::string& server);

  Kind kind() const { return kind_; }
  // The server of serverMissingTransport, namespaceRefsUnknownServer and invalidServerName, else
  // empty.
  const std::string& server() const { return server_; }
  // The namespace of namespaceRefsUnknownServer, else empty.
  const std::string& namespaceName() const { return namespace_; }

 private:
  RouterConfigError(Kind kind, const std::string& text, std::string server, std::string ns);

  Kind kind_;
  std::string server_;
  std::string namespace_;
};

}  // namespace varno
