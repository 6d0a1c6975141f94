#pragma once

#include <string>

#include "QuorlMCPStore/Records/ServerInfo.hpp"

namespace varno {

// The SHA-256 of everything the router uses of a server's entry (type, command, args, env, url,
// headers, and cwd when set), as 64 lower-case hex digits. A vault approval is bound to it: any change of the
// definition, or another entry under the same name, changes it.
std::string serverDefinitionDigest(const ServerInfo& server);

// Whether two entries reach the same server: the fields the digest covers are equal (so are
// their digests). Switches, tool overrides and exposure change how a server is used, not which
// server it is.
bool isSameServerDefinition(const ServerInfo& a, const ServerInfo& b);

}  // namespace varno
