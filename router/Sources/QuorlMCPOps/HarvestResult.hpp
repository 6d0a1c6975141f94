#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// The outcome of harvesting one server: how many tools it listed, or why that failed.
struct HarvestResult {
  std::string server;
  std::int64_t toolCount = 0;  // 0 when the harvest failed
  bool ok = false;             // the tool list was fetched and written to the schema cache
  std::optional<std::string> error;
  // The failure was the server's refusal of a credential (isCredentialRefusal).
  bool credentialRefused = false;

  bool operator==(const HarvestResult&) const = default;

  // "error" is left out when absent, "credentialRefused" when false.
  AnyCodable toJson() const;
  // Every member but "error" is required; throws RecordDecodeError.
  static HarvestResult fromJson(const AnyCodable& json);
};

}  // namespace varno
