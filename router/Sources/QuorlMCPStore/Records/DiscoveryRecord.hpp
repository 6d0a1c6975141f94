#pragma once

#include <cstddef>
#include <map>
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
//
// Every record this version writes carries "version" (kVersion): its reason shows nothing a
// transport filled in. A record without it was written by an older version, whose reason may
// hold a filled url or header: it is read with kOlderReason in its place (isOlder tells it), and
// the store writes it so at its first read.
struct DiscoveryRecord {
  DiscoveryState state = DiscoveryState::failed;  // needsAuth or failed
  std::string reason;                             // the failure's own message, as an excerpt
  // The vault secrets that could not be supplied, sorted; empty for other failures.
  std::vector<std::string> missingSecrets;
  // The server refused a credential by its status (401, 403, a challenge to authenticate).
  // Stored as "credentialRefused"; a record without it was written by an older version, which
  // judged by the reason's words: it is read as NEEDS_AUTH only for missing secrets.
  bool credentialRefused = false;
  // Why the vault gave no value for each missing secret, where it said (the broker's reason,
  // VaultBrokerClient's causes), by name; stored as "secretCauses".
  std::map<std::string, std::string> secretCauses = {};

  bool operator==(const DiscoveryRecord&) const = default;

  // A failure's text as a record keeps it: its first kReasonBytes by the excerpt rule.
  static std::string shownReason(std::string_view text);
  static constexpr std::size_t kReasonBytes = 1024;
  // The longest reason this version writes: an excerpt and its note of the whole length.
  static constexpr std::size_t kLongestKeptReason = kReasonBytes + 32;
  // Never more names than this, each within a store name's length.
  static constexpr std::size_t kMaxMissingSecrets = 64;
  // The mark of a record whose reason hides what was filled in, and what an older one's reads.
  static constexpr int kVersion = 2;
  static constexpr const char* kOlderReason = "recorded by an older version";

  // Whether `json` is a record written before kVersion (an object without a version of at least
  // kVersion).
  static bool isOlder(const AnyCodable& json);

  AnyCodable toJson() const;
  // Throws RecordDecodeError for a value that is not a record. An older record's reason is
  // kOlderReason, whatever it said.
  static DiscoveryRecord fromJson(const AnyCodable& json);
};

}  // namespace varno
