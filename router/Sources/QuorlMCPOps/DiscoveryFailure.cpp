#include "QuorlMCPOps/DiscoveryFailure.hpp"

#include <algorithm>
#include <utility>

#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"
#include "QuorlMCP/Vault/VaultBrokerClient.hpp"
#include "QuorlMCPOps/ChildStart.hpp"
#include "QuorlMCPOps/ErrorText.hpp"
#include "QuorlMCPStore/Text/TextJoin.hpp"

namespace varno {
namespace {

// "A", "A and B", "A, B and C".
std::string namesText(const std::vector<std::string>& names) {
  if (names.size() < 2) return names.empty() ? std::string() : names.front();
  const std::vector<std::string> head(names.begin(), names.end() - 1);
  return joinText(head, ", ") + " and " + names.back();
}

}  // namespace

std::optional<DiscoveryRecord> discoveryRecordFor(const std::exception& failure, bool remote) {
  // Every program words it from the mark itself, which goes once the user has approved.
  if (dynamic_cast<const UnapprovedServerError*>(&failure)) return std::nullopt;
  DiscoveryRecord record;
  record.reason = errorText(failure);
  if (const auto* secrets = dynamic_cast<const UnresolvedSecretsError*>(&failure)) {
    if (secrets->namesVariables()) return std::nullopt;
    record.state = DiscoveryState::needsAuth;
    record.missingSecrets = secrets->names();
    for (const auto& [name, cause] : secrets->causes()) {
      if (!cause.empty()) record.secretCauses.emplace(name, cause);
    }
    return record;
  }
  record.credentialRefused = isCredentialRefusal(failure, remote);
  record.state = record.credentialRefused ? DiscoveryState::needsAuth : DiscoveryState::failed;
  return record;
}

bool isCredentialRefusal(const std::exception& failure, bool remote) {
  if (const auto* error = dynamic_cast<const MCPError*>(&failure)) {
    if (error->refusal()) return error->refusal()->refusesCredential();
    // The payload of a refused request is the server's own message, nothing of Varno's.
    return !remote && error->kind() == MCPError::Kind::requestFailed &&
           DiscoveryState::isAuthError(error->payload());
  }
  // A refused handshake arrives as the server's JSON-RPC error itself.
  if (const auto* refusal = dynamic_cast<const JSONRPCError*>(&failure)) {
    return !remote && DiscoveryState::isAuthError(refusal->message);
  }
  return false;
}

std::string missingSecretsAdvice(const std::vector<std::string>& names,
                                 const std::map<std::string, std::string>& causes) {
  std::vector<std::string> absent;
  // By cause, in the order of the names that first gave each.
  std::vector<std::pair<std::string, std::vector<std::string>>> byCause;
  for (const std::string& name : names) {
    const auto cause = causes.find(name);
    if (cause == causes.end() || cause->second == VaultBrokerClient::absentCause) {
      absent.push_back(name);
      continue;
    }
    const auto group = std::find_if(byCause.begin(), byCause.end(), [&](const auto& entry) {
      return entry.first == cause->second;
    });
    if (group == byCause.end()) {
      byCause.emplace_back(cause->second, std::vector<std::string>{name});
    } else {
      group->second.push_back(name);
    }
  }
  std::vector<std::string> clauses;
  if (!absent.empty()) clauses.push_back("add " + namesText(absent) + " to the Vault");
  for (const auto& [cause, secrets] : byCause) {
    clauses.push_back("Varno gave no " + namesText(secrets) + " (" + cause + ")");
  }
  return joinText(clauses, "; ");
}

}  // namespace varno
