#include "QuorlMCPOps/DiscoveryFailure.hpp"

#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"
#include "QuorlMCPOps/ErrorText.hpp"

namespace varno {

std::optional<DiscoveryRecord> discoveryRecordFor(const std::exception& failure) {
  DiscoveryRecord record;
  record.reason = errorText(failure);
  if (const auto* secrets = dynamic_cast<const UnresolvedSecretsError*>(&failure)) {
    if (secrets->namesVariables()) return std::nullopt;
    record.state = DiscoveryState::needsAuth;
    record.missingSecrets = secrets->names();
    return record;
  }
  record.state = DiscoveryState::isAuthError(record.reason) ? DiscoveryState::needsAuth
                                                            : DiscoveryState::failed;
  return record;
}

}  // namespace varno
