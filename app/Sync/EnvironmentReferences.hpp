#pragma once

#include <optional>
#include <string>

#include "Sync/PortableServer.hpp"

namespace varno {

// The router fills a "${env:NAME}" in a server's `env` or `headers` from its own environment
// and sends it to the server's host, so only the user adds an entry that holds one (from a
// client's own file or by hand); one that arrives in a pack or through the shared folder is left
// out and named.

// The variable the first such reference names, without its default (`env` before `headers`,
// keys ascending); a "${env:" without its "}" names what follows it. nullopt when the server
// holds none.
std::optional<std::string> environmentVariableRead(const PortableServer& server);

// "Reads the environment variable <NAME> — add it by hand with Add Server in Servers", said
// beside such a server before anything is added; nullopt for a server that holds none.
std::optional<std::string> environmentReferenceReason(const PortableServer& server);

// "“<server>” was not added — it reads the environment variable <NAME>; add it by hand with
// Add Server in Servers" for a server that holds one; nullopt otherwise.
std::optional<std::string> environmentReferenceRefusal(const PortableServer& server);

}  // namespace varno
