#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varno {

class FilledValues;

// The headers a store entry configures for its remote server, as both HTTP exchanges send them.
namespace ConfiguredHeaders {

using Header = std::pair<std::string, std::string>;
// The secret a vault reference's NAME stands for, or none when it cannot be had.
using SecretLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The stored values with their references filled as ReferenceFilling fills them: `${env:NAME}`
// from this process's environment, `${vault:NAME}` through `lookUpSecret`. Throws
// UnresolvedSecretsError naming what could not be filled; when a variable is not set, the vault
// is not asked at all. What was filled in is kept in `hidden` (ReferenceFilling::fill).
std::vector<Header> resolve(const std::string& serverName,
                            const std::map<std::string, std::string>& stored,
                            const SecretLookup& lookUpSecret, FilledValues& hidden);

// The request's header lines as libcurl takes them: the exchange's own headers, each replaced by
// a configured one of the same name (names compare without case), then the configured ones.
// Throws MCPError::connectionFailed, naming the header but never its value, for a name that is
// no HTTP token, a header that sets the request's framing, and a value holding a line break, NUL
// or another control character: such a header is never put on the wire.
std::vector<std::string> requestLines(const std::string& serverName, std::vector<Header> own,
                                      const std::vector<Header>& configured);

}  // namespace ConfiguredHeaders

}  // namespace varno
