#pragma once

#include <string>

#include "QuorlMCPStore/Records/ServerInfo.hpp"

namespace varno {

// The SHA-256 of everything the router uses of a server's entry (type, command, args, env, url,
// headers), as 64 lower-case hex digits. A vault approval is bound to it: any change of the
// definition, or another entry under the same name, changes it.
std::string serverDefinitionDigest(const ServerInfo& server);

}  // namespace varno
