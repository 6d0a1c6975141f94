#include "QuorlMCPOps/DiscoveryFailure.hpp"

#include "QuorlMCP/Client/MCPError.hpp"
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
  record.credentialRefused = isCredentialRefusal(failure);
  record.state = record.credentialRefused ? DiscoveryState::needsAuth : DiscoveryState::failed;
  return record;
}

bool isCredentialRefusal(const std::exception& failure) {
  const auto* error = dynamic_cast<const MCPError*>(&failure);
  return error != nullptr && error->refusal() && error->refusal()->refusesCredential();
}

}  // namespace varno
