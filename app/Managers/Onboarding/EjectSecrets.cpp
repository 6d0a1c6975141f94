#include "Managers/Onboarding/EjectSecrets.hpp"

#include <set>

#include "Managers/Onboarding/OnboardingBackupManifest.hpp"
#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "Managers/Wiring/ServerImport.hpp"
#include "QuorlMCP/Vault/VaultSecretResolver.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"

namespace varno {
namespace {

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

}  // namespace

std::map<std::string, StoreServer> EjectSecrets::snapshotServers(const SafetyEnv& env) {
  std::map<std::string, StoreServer> servers;
  std::optional<OnboardingBackupManifest> manifest;
  try {
    manifest = OnboardingBackupManifest::parse(readFile(env.backupDir / "manifest.json"));
  } catch (const std::exception&) {
    return servers;
  }
  if (!manifest) return servers;
  for (const auto& profile : env.profiles) {
    const auto format = profile.isJSON ? WiringFormat::jsonObject(profile.serversPath)
                                       : WiringFormat::toml();
    for (const auto& path : profile.configPaths) {
      for (const auto& file : manifest->files) {
        if (file.path != path.string() || !file.existedBefore) continue;
        std::string bytes;
        try {
          bytes = OnboardingSafety::verifiedBlob(env, file.blobName, file.sha256, file.path);
        } catch (const std::exception&) {
          continue;
        }
        for (const auto& server :
             ServerImport::serversIn(bytes, format, profile.bareVariableReferences)) {
          servers.emplace(server.name, storeForm(server));
        }
      }
    }
  }
  return servers;
}

void EjectSecrets::giveBack(StoreServer& server) {
  const auto before = snapshot_.find(server.name);
  const auto* original = before == snapshot_.end() ? nullptr : &before->second;
  for (auto& [key, value] : server.env) {
    giveBack(server.name, key, value, original ? &original->env : nullptr);
  }
  for (auto& [key, value] : server.headers) {
    giveBack(server.name, key, value, original ? &original->headers : nullptr);
  }
}

void EjectSecrets::giveBack(const std::string& server, const std::string& key, std::string& value,
                            const std::map<std::string, std::string>* before) {
  if (value.find(vaultPrefix) == std::string::npos) return;
  std::set<std::string> secrets;
  std::vector<std::string> unresolved;
  const VaultSecretResolver::Lookup lookup = [this](const std::string& name) {
    return reader_ ? reader_(name) : std::nullopt;
  };
  auto resolved = VaultSecretResolver::resolveTracking(value, lookup, secrets, unresolved);
  if (unresolved.empty()) {
    value = std::move(resolved);
    return;
  }
  const auto noted = server + " (" + key + ")";
  if (before) {
    const auto found = before->find(key);
    if (found != before->end() && found->second.find(vaultPrefix) == std::string::npos) {
      value = found->second;
      asBeforeImport_.push_back(noted);
      return;
    }
  }
  stillReferences_.push_back(noted);
}

}  // namespace varno
