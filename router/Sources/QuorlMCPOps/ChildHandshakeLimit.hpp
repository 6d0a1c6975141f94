#pragma once

#include <chrono>

namespace varno {

// How long the router gives a child server to start and answer its handshake. A harvest gets as
// long for the handshake and the tool list together: a server that never answers then holds
// nothing for good, its harvest fails naming it and the time waited, and its child is stopped.
inline constexpr std::chrono::milliseconds kChildHandshakeLimit{60000};

}  // namespace varno
