#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A remote server's HTTP headers as the store keeps them and as each client writes them. The
// store names a variable of the environment inside a value as `${env:NAME}`
// (EnvironmentReference), which the router fills in when it connects.
namespace varno::RemoteHeaders {

using Headers = std::map<std::string, std::string>;

// The TOML client's three ways of giving headers: plain values, headers whose value is the
// named variable's, and the variable holding a bearer token for "Authorization".
struct TomlForm {
  Headers httpHeaders;
  Headers envHttpHeaders;
  std::optional<std::string> bearerTokenEnvVar;

  friend bool operator==(const TomlForm&, const TomlForm&) = default;
};

// The store's headers for a TOML client's server: the plain ones, each environment-backed one
// as a reference, and the bearer token variable as "Authorization: Bearer ${env:NAME}" unless a
// plain Authorization header is given.
Headers fromToml(const TomlForm& form);

// Back to the TOML client's form: "Authorization: Bearer ${env:NAME}" becomes the bearer token
// variable, a value that is exactly one reference an environment-backed header, and everything
// else a plain header.
TomlForm toToml(const Headers& headers);

// For a client whose header, environment, argument and url values name variables as "${NAME}" or
// "${NAME:-default}": each such reference in the store's form ("${env:NAME}",
// "${env:NAME:-default}"), and back. Other "${…}" texts (vault references) stay as they are.
std::string fromBareReferences(std::string_view value);
std::string toBareReferences(std::string_view value);
// The same for every value of a map, or of a list (a command's arguments).
Headers fromBareReferences(const Headers& headers);
Headers toBareReferences(const Headers& headers);
std::vector<std::string> fromBareReferences(const std::vector<std::string>& values);
std::vector<std::string> toBareReferences(const std::vector<std::string>& values);

}  // namespace varno::RemoteHeaders
