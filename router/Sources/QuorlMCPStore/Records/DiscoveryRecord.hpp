#pragma once

#include <string>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Records/DiscoveryState.hpp"

namespace varno {

// Why a server could not be started or asked for its tools, as the program that tried learned
// it. Kept in the store, so every router session and the application see what one of them
// learned, until the server's tools are harvested or its definition changes.
struct DiscoveryRecord {
  DiscoveryState state = DiscoveryState::failed;  // needsAuth or failed
  std::string reason;                             // the failure's own message
  // The vault secrets that could not be supplied, sorted; empty for other failures.
  std::vector<std::string> missingSecrets;

  bool operator==(const DiscoveryRecord&) const = default;

  AnyCodable toJson() const;
  // Throws RecordDecodeError for a value that is not a record.
  static DiscoveryRecord fromJson(const AnyCodable& json);
};

}  // namespace varno
