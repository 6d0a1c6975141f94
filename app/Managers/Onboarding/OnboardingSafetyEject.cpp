#include <chrono>

#include "Managers/Onboarding/EjectSecrets.hpp"
#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "Managers/Onboarding/StandaloneConfig.hpp"
#include "Managers/Onboarding/StoreServer.hpp"
#include "Managers/Wiring/ClientFileText.hpp"
#include "Managers/Wiring/ClientProfile.hpp"
#include "Managers/Wiring/RouterEntryJson.hpp"
#include "Managers/Wiring/RouterEntryToml.hpp"
#include "Managers/Wiring/RouterKeys.hpp"
#include "Managers/Wiring/SymlinkRepair.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/BackupRetention.hpp"

namespace varno::OnboardingSafety {
namespace {

namespace fs = std::filesystem;

bool fileIsWired(const fs::path& file, const SafetyProfile& profile) {
  const auto text =
      profile.isJSON ? ClientFileText::readQuietly(file) : ClientFileText::readUtf8Quietly(file);
  if (!text) return false;
  const auto command = profile.isJSON ? RouterEntryJson::routerCommand(*text, profile.serversPath)
                                      : RouterEntryToml::routerCommand(*text);
  return fs::path(command.value_or("")).filename() == RouterKeys::executableName;
}

bool profileIsWired(const SafetyProfile& profile) {
  bool anyExists = false;
  for (const auto& file : profile.configPaths) {
    std::error_code error;
    if (!fs::exists(file, error)) continue;
    anyExists = true;
    if (!fileIsWired(file, profile)) return false;
  }
  return anyExists;
}

}  // namespace

EjectReport eject(const SafetyEnv& env, const SecretReader& readSecret) {
  auto servers = StoreServer::read(env.routerConfigURL);
  if (servers.empty()) return {};
  std::vector<const SafetyProfile*> wired;
  for (const auto& profile : env.profiles) {
    if (profileIsWired(profile)) wired.push_back(&profile);
  }
  if (wired.empty()) return {};
  EjectSecrets secrets(readSecret, EjectSecrets::snapshotServers(env));
  for (auto& server : servers) secrets.giveBack(server);

  const BackupRetention backups(5, std::chrono::seconds(2592000));
  for (const auto* wiredProfile : wired) {
    const auto& profile = *wiredProfile;
    for (const auto& file :
         ClientProfile::writtenPaths(profile.configPaths, profile.pathsAreAlternatives)) {
      std::error_code error;
      const bool exists = fs::exists(file, error);
      std::string bytes;
      if (profile.isJSON) {
        bytes = StandaloneConfig::json(exists ? ClientFileText::readQuietly(file) : std::nullopt,
                                       profile.serversPath, servers, profile.remoteType,
                                       profile.bareVariableReferences);
      } else {
        const auto existing = exists ? ClientFileText::readUtf8Quietly(file) : std::nullopt;
        bytes = StandaloneConfig::toml(existing.value_or(""), servers, file);
      }
      fs::create_directories(file.parent_path());
      if (exists) backups.backUp(file);
      writeFileAtomically(file, bytes);
    }
    for (const auto& [link, target] : profile.symlinks) {
      SymlinkRepair::ensure(link, target,
                            [&backups](const fs::path& path) { backups.backUp(path); });
    }
  }
  return {secrets.asBeforeImport(), secrets.stillReferences()};
}

}  // namespace varno::OnboardingSafety
