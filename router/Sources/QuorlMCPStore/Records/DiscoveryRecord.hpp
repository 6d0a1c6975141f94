#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Records/DiscoveryState.hpp"

namespace varno {

// Why a server could not be started or asked for its tools, as the program that tried learned
// it. Kept in the store, so every router session and the application see what one of them
// learned, until the server's tools are harvested or its definition changes.
//
// The reason is often a server's own words, of any length: it is kept and read back as an
// excerpt (shownReason), so the file stays small whatever a server says.
struct DiscoveryRecord {
  DiscoveryState state = DiscoveryState::failed;  // needsAuth or failed
  std::string reason;                             // the failure's own message, as an excerpt
  // The vault secrets that could not be supplied, sorted; empty for other failures.
  std::vector<std::string> missingSecrets;
  // The server refused a credential by its status (401, 403, a challenge to authenticate).
  // Stored as "credentialRefused"; a record without it was written by an older version, which
  // judged by the reason's words: it is read as NEEDS_AUTH only for missing secrets.
  bool credentialRefused = false;

  bool operator==(const DiscoveryRecord&) const = default;

  // A failure's text as a record keeps it: its first kReasonBytes by the excerpt rule.
  static std::string shownReason(std::string_view text);
  static constexpr std::size_t kReasonBytes = 1024;
  // Never more names than this, each within a store name's length.
  static constexpr std::size_t kMaxMissingSecrets = 64;

  AnyCodable toJson() const;
  // Throws RecordDecodeError for a value that is not a record.
  static DiscoveryRecord fromJson(const AnyCodable& json);
};

}  // namespace varno
