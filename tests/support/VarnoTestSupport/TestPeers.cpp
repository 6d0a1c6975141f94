/*
 * Finds the server-everything script under the configured peers folder, checking on each call that
 * it exists, so callers can handle its absence.
 */
#include "VarnoTestSupport/TestPeers.hpp"

#include "VarnoTestSupport/BuildPaths.hpp"

namespace varno::testing {

std::optional<std::filesystem::path> serverEverythingScript() {
  const std::filesystem::path script = std::filesystem::path(VARNO_PEERS_DIR) /
                                       "@modelcontextprotocol/server-everything/dist/index.js";
  if (!std::filesystem::exists(script)) return std::nullopt;
  return script;
}

}  // namespace varno::testing
