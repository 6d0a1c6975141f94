/*
 * Puts plain values back where a server's environment, headers and url hold `${vault:...}`
 * references. A snapshot built from the backup manifest supplies the values the clients' files
 * held earlier. The public giveBack walks one server's values and hands each to the private
 * giveBack, which tries the vault first and the snapshot second; the outcome decides whether the
 * entry stays and whether the server counts as holding a secret. The lists of notes grow from call
 * to call, so one object can serve a run of servers.
 */
#include "Managers/Onboarding/EjectSecrets.hpp"

#include <iterator>
#include <set>

#include "Managers/Onboarding/OnboardingBackupManifest.hpp"
#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "Managers/Wiring/ServerImport.hpp"
#include "QuorlMCP/Vault/VaultSecretResolver.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"

namespace varno {
namespace {

// Only the opening is searched for, so a reference in the middle of a value, such as `Bearer
// ${vault:TOKEN}`, counts as well.
constexpr std::string_view vaultPrefix = "${vault:";

StoreServer storeForm(const ServerImport::ImportedServer& server) {
  StoreServer found;
  found.name = server.name;
  found.command = server.command.value_or("");
  found.args = server.args;
  found.env = server.env;
  found.url = server.url;
  found.headers = server.headers;
  return found;
}

// Whether the server still runs where the value was captured: at the same url, or as the same
// command with the same arguments.
bool sameAddress(const StoreServer& captured, const StoreServer& now) {
  if (now.isRemote() || captured.isRemote()) return captured.url == now.url;
  return captured.command == now.command && captured.args == now.args;
}

}  // namespace

EjectSecrets::Snapshot EjectSecrets::snapshotServers(const SafetyEnv& env) {
  Snapshot servers;
  std::optional<OnboardingBackupManifest> manifest;
  try {
    // A manifest that is missing, unreadable or malformed gives an empty snapshot instead of an
    // error. Values whose secrets cannot be read then stay as references.
    manifest = OnboardingBackupManifest::parse(readFile(env.backupDir / "manifest.json"));
  } catch (const std::exception&) {
    return servers;
  }
  if (!manifest) return servers;
  for (const auto& profile : env.profiles) {
    const auto format =
        profile.isJSON ? WiringFormat::jsonObject(profile.serversPath) : WiringFormat::toml();
    for (const auto& path : profile.configPaths) {
      for (const auto& file : manifest->files) {
        // Paths are compared as text, so the manifest must spell a path as the profile does. A
        // file that did not exist before the import has no earlier values to offer.
        if (file.path != path.string() || !file.existedBefore) continue;
        std::string bytes;
        try {
          bytes = OnboardingSafety::verifiedBlob(env, file.blobName, file.sha256, file.path);
        } catch (const std::exception&) {
          continue;
        }
        for (const auto& server :
             ServerImport::serversIn(bytes, format, profile.bareVariableReferences)) {
          // Definitions gather under a name instead of replacing one another, since two clients
          // may list the same name at different addresses.
          servers[server.name].push_back(storeForm(server));
        }
      }
    }
  }
  return servers;
}

bool EjectSecrets::giveBack(StoreServer& server, std::set<std::string>* fromVault) {
  std::set<std::string> filled;
  bool secretIn = false;
  for (const bool isHeader : {false, true}) {
    auto& values = isHeader ? server.headers : server.env;
    for (auto entry = values.begin(); entry != values.end();) {
      const auto outcome = giveBack(server, entry->first, entry->second, isHeader, filled);
      secretIn = secretIn || outcome == Outcome::resolved || outcome == Outcome::asBefore;
      // erase() already returns the following entry, so the loop steps forward itself only past
      // entries that stay.
      entry = outcome == Outcome::leftOut ? values.erase(entry) : std::next(entry);
    }
  }
  // The url last: the values above went back by the address the store holds.
  if (server.url && server.url->find(vaultPrefix) != std::string::npos) {
    std::set<std::string> secrets;
    std::set<std::string> names;
    std::vector<std::string> unresolved;
    auto resolved =
        VaultSecretResolver::resolveTracking(*server.url, lookupNoting(names), secrets, unresolved);
    if (unresolved.empty()) {
      server.url = std::move(resolved);
      filled.insert(names.begin(), names.end());
      secretIn = true;
    } else {
      // The import never moves a url's secret, so there is no earlier value to give back.
      stillReferences_.push_back(server.name + " (url)");
    }
  }
  // The names are added to what the caller's set already holds, so one set can collect them over
  // several servers.
  if (fromVault) fromVault->insert(filled.begin(), filled.end());
  return secretIn;
}

VaultSecretResolver::Lookup EjectSecrets::lookupNoting(std::set<std::string>& names) const {
  return [this, &names](const std::string& name) {
    // Without a reader every name counts as unreadable, which sends the values on to the snapshot;
    // calling an empty std::function would throw.
    auto value = reader_ ? reader_(name) : std::nullopt;
    if (value) names.insert(name);
    return value;
  };
}

// Say the client files listed this server at address A and at address B, and it now runs at B. The
// definition for A only sets heldElsewhere, the one for B supplies the value, and the result is
// asBefore. Had only A been captured, the result would be leftOut and the caller would erase the
// entry.
EjectSecrets::Outcome EjectSecrets::giveBack(const StoreServer& server, const std::string& key,
                                             std::string& value, bool isHeader,
                                             std::set<std::string>& fromVault) {
  if (value.find(vaultPrefix) == std::string::npos) return Outcome::unchanged;
  std::set<std::string> secrets;
  // Collected apart from `fromVault`, so a value that resolves only in part reports none of its
  // names.
  std::set<std::string> names;
  std::vector<std::string> unresolved;
  auto resolved =
      VaultSecretResolver::resolveTracking(value, lookupNoting(names), secrets, unresolved);
  if (unresolved.empty()) {
    value = std::move(resolved);
    fromVault.insert(names.begin(), names.end());
    return Outcome::resolved;
  }
  const auto noted = server.name + " (" + key + ")";
  bool heldElsewhere = false;
  if (const auto before = snapshot_.find(server.name); before != snapshot_.end()) {
    for (const auto& original : before->second) {
      const auto& values = isHeader ? original.headers : original.env;
      const auto found = values.find(key);
      // A definition that lacks the key, or itself refers to the vault, has nothing to give back
      // and does not count as held elsewhere.
      if (found == values.end() || found->second.find(vaultPrefix) != std::string::npos) continue;
      if (!sameAddress(original, server)) {
        heldElsewhere = true;
        continue;
      }
      value = found->second;
      asBeforeImport_.push_back(noted);
      return Outcome::asBefore;
    }
  }
  if (heldElsewhere) {
    capturedElsewhere_.push_back(noted);
    return Outcome::leftOut;
  }
  stillReferences_.push_back(noted);
  return Outcome::unchanged;
}

}  // namespace varno
