#pragma once

#include <optional>
#include <string>

#include "VaultBroker/SecretResponse.hpp"

namespace varno::BrokerClient {

// One exchange with the broker at `socketPath`: connect, send a "resolve" request for `name`
// (and `server`), read the answer. Never throws and sets no time limit. A local failure is an
// error response whose reason never travels on the wire: "socket: <errno>", "path too long",
// "connect: <errno>", "write failed", "no/invalid response".
SecretResponse resolve(const std::string& name, const std::optional<std::string>& server,
                       const std::string& socketPath);

}  // namespace varno::BrokerClient
