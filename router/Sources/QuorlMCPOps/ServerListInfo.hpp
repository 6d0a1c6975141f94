#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Records/DiscoveryState.hpp"

namespace varno {

// One line of the router's server listing.
struct ServerListInfo {
  std::string name;
  std::string description;  // "<n> tool(s) — <url, or command and args>"
  bool active = false;      // in the session's active set
  bool warm = false;        // has a live child now
  std::int64_t toolCount = 0;
  DiscoveryState state = DiscoveryState::needsActivation;
  std::optional<std::string> error;  // the server's last harvest failure
  // The vault secrets its last start lacked (NEEDS_AUTH), sorted.
  std::vector<std::string> missingSecrets = {};
  // Why the vault gave none of them, where it said, by name (DiscoveryRecord::secretCauses).
  std::map<std::string, std::string> secretCauses = {};
  // The variables its entry reads from the environment the agents run in and this router's
  // environment does not set, sorted: it cannot be started here until they are.
  std::vector<std::string> unsetVariables = {};
  // Why it is not started for an agent (unapprovedStartText): an agent wrote its local command
  // and the user has not made it theirs in Varno.
  std::optional<std::string> startRefusal = std::nullopt;

  bool operator==(const ServerListInfo&) const = default;

  // "state" as its raw value; "error", "startRefusal", the empty lists and the empty causes left
  // out.
  AnyCodable toJson() const;
  // Every member but "error", "startRefusal" and the lists is required; throws
  // RecordDecodeError.
  static ServerListInfo fromJson(const AnyCodable& json);
};

}  // namespace varno
