#pragma once

#include <optional>
#include <string>
#include <vector>

namespace varno {

// The outcome of wiring one client.
struct WiringResult {
  // Names of the servers the import added to the store, ascending; empty when it failed.
  std::vector<std::string> imported;
  // Why the import failed; absent when it did not. When present the client's files were left
  // as they were, so its servers are still where the user had them.
  std::optional<std::string> importError;

  friend bool operator==(const WiringResult&, const WiringResult&) = default;
};

}  // namespace varno
