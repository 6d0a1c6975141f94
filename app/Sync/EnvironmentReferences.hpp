#pragma once

#include <optional>
#include <string>

#include "Sync/PortableServer.hpp"

namespace varno {

// The router fills a reference to the environment (VariableReference: "${env:NAME}", a client's
// "${NAME}", either with a default) in a server's `env`, `headers`, `args` or `url` from its own
// environment and sends it to the server, so only the user adds an entry that holds one (from a
// client's own file or by hand); one that arrives in a pack or through the shared folder is left
// out and named.

// The variable the first such reference names, without its default (`env`, then `headers`, keys
// ascending, then the arguments and the url); a "${env:" without its "}" names what follows it.
// nullopt when the server holds none.
std::optional<std::string> environmentVariableRead(const PortableServer& server);

// "Reads the environment variable <NAME> — add it by hand with Add Server in Servers", said
// beside such a server before anything is added; nullopt for a server that holds none.
std::optional<std::string> environmentReferenceReason(const PortableServer& server);

// "“<server>” was not added — it reads the environment variable <NAME>; add it by hand with
// Add Server in Servers" for a server that holds one; nullopt otherwise.
std::optional<std::string> environmentReferenceRefusal(const PortableServer& server);

}  // namespace varno
