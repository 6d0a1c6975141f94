/*
 * Builds the error for secrets that did not move, with message and list in the same order.
 */
#include "Sync/SecretSyncError.hpp"

#include <algorithm>

#include "QuorlMCPStore/Text/TextJoin.hpp"

namespace varno {

SecretSyncError SecretSyncError::migrationIncomplete(std::vector<std::string> names) {
  // Sorted first, since the message is joined from this list.
  std::sort(names.begin(), names.end());
  std::string message = std::to_string(names.size()) +
                        (names.size() == 1 ? " secret didn't move: " : " secrets didn't move: ") +
                        joinText(names, ", ");
  return SecretSyncError(std::move(message), std::move(names));
}

}  // namespace varno
