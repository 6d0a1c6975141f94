#pragma once

#include <cstddef>
#include <filesystem>

#include "QuorlMCPStore/Process/VaultBrokerLimits.hpp"

namespace varno::BrokerWire {

// The version of the line format below. Neither side sends or tests it.
inline constexpr int protocolVersion = 1;

// A socket path is at most this many UTF-8 bytes, so it fits sun_path with its closing NUL.
inline constexpr std::size_t maxSocketPathBytes = 103;

// A line is read up to its first line feed, to this many bytes or to the peer's close,
// whichever comes first: the longest request the router sends (kVaultBrokerMaxRequestBytes).
inline constexpr std::size_t maxLineBytes = kVaultBrokerMaxRequestBytes;

// <agent home>/vault-broker.sock, by the same rule the router's broker client follows.
std::filesystem::path defaultSocketPath();

}  // namespace varno::BrokerWire
