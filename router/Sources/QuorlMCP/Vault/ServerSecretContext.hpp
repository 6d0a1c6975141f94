#pragma once

#include "QuorlMCP/Vault/VaultBrokerClient.hpp"
#include "QuorlMCPStore/Records/ServerInfo.hpp"

namespace varno {

// What the router tells the vault when it asks for a secret of a store entry: the server's
// name, where the value goes and the digest of the entry's definition, so that an approval
// covers this server as defined now and not whatever an agent later puts under its name.
//
// The destination is a remote's origin ("scheme://host:port", the router's variables filled in;
// the url as written when it does not parse) or a local server's program and arguments joined
// by spaces. Vault references stay as written there: never a secret's value.
VaultRequestContext serverSecretContext(const ServerInfo& server);

}  // namespace varno
