#include <chrono>
#include <map>
#include <set>

#include "Managers/Onboarding/EjectSecrets.hpp"
#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "Managers/Onboarding/StandaloneConfig.hpp"
#include "Managers/Onboarding/StoreServer.hpp"
#include "Managers/Wiring/ClientFileText.hpp"
#include "Managers/Wiring/ClientProfile.hpp"
#include "Managers/Wiring/RouterEntryJson.hpp"
#include "Managers/Wiring/RouterEntryToml.hpp"
#include "Managers/Wiring/RouterKeys.hpp"
#include "Managers/Wiring/ServerImport.hpp"
#include "Managers/Wiring/SymlinkRepair.hpp"
#include "QuorlMCP/Vault/VaultSecretResolver.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "VarnoControlPlane/BackupRetention.hpp"

namespace varno::OnboardingSafety {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view vaultPrefix = "${vault:";
using Strings = std::vector<std::string>;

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

// Everything eject decides before it writes.
struct Prepared {
  std::vector<const SafetyProfile*> wired;
  std::vector<StoreServer> servers;
  std::vector<std::string> withoutSecret;
};

bool holdsVaultReference(const std::string& value) {
  return value.find(vaultPrefix) != std::string::npos;
}

// A secret goes in plain text only to a server the user runs (StoreServer::getsSecrets): not to
// one switched off, nor to an entry an agent wrote (added, replaced, edited or switched on) that
// the user has not reviewed since. Their values that would carry one are left out; a url that
// needs one leaves the server out (EjectPlan), which names it there instead.
void withholdSecrets(StoreServer& server, std::vector<std::string>& withheld) {
  const bool leftOut = server.url && holdsVaultReference(*server.url);
  for (auto* values : {&server.env, &server.headers}) {
    for (auto entry = values->begin(); entry != values->end();) {
      if (holdsVaultReference(entry->second)) {
        if (!leftOut) withheld.push_back(server.name + " (" + entry->first + ")");
        entry = values->erase(entry);
      } else {
        ++entry;
      }
    }
  }
}

std::optional<Prepared> prepare(const SafetyEnv& env) {
  Prepared prepared;
  prepared.servers = StoreServer::read(env.routerConfigURL);
  if (prepared.servers.empty()) return std::nullopt;
  for (const auto& profile : env.profiles) {
    if (profileIsWired(profile)) prepared.wired.push_back(&profile);
  }
  if (prepared.wired.empty()) return std::nullopt;
  const StoreManager store(env.routerConfigURL.parent_path());
  std::error_code error;
  const auto agentAdded = fs::exists(store.agentAddedServersURL(), error)
                              ? store.readAgentAddedServers()
                              : std::map<std::string, std::string>();
  for (auto& server : prepared.servers) {
    server.agentWritten = agentAdded.count(server.name) > 0;
    if (!server.getsSecrets()) withholdSecrets(server, prepared.withoutSecret);
  }
  return prepared;
}

std::vector<std::filesystem::path> filesOf(const SafetyProfile& profile) {
  return ClientProfile::writtenPaths(profile.configPaths, profile.pathsAreAlternatives);
}

// The servers a client's file lists beside the router: they stay as the client has them, so
// nothing of the store's servers of those names is written there, left out or told.
std::set<std::string> listedIn(const fs::path& file, const SafetyProfile& profile) {
  std::set<std::string> names;
  std::error_code error;
  if (!fs::exists(file, error)) return names;
  const auto text =
      profile.isJSON ? ClientFileText::readQuietly(file) : ClientFileText::readUtf8Quietly(file);
  if (!text) return names;
  const auto format =
      profile.isJSON ? WiringFormat::jsonObject(profile.serversPath) : WiringFormat::toml();
  for (const auto& server : ServerImport::serversIn(*text, format, false)) {
    if (!RouterKeys::isRouterKey(server.name)) names.insert(server.name);
  }
  return names;
}

// What goes into one file of a client: the client's plan without the servers the file lists.
EjectPlan::ClientServers forFile(const EjectPlan::ClientServers& planned,
                                 const std::set<std::string>& listed) {
  EjectPlan::ClientServers kept;
  for (const auto& server : planned.servers) {
    if (!listed.count(server.name)) kept.servers.push_back(server);
  }
  for (const auto& item : planned.leftOut) {
    if (!listed.count(item.server)) kept.leftOut.push_back(item);
  }
  for (const auto& name : planned.toolSwitchesDropped) {
    if (!listed.count(name)) kept.toolSwitchesDropped.push_back(name);
  }
  return kept;
}

}  // namespace

EjectReport eject(const SafetyEnv& env, const SecretReader& readSecret) {
  auto prepared = prepare(env);
  if (!prepared) return {};
  EjectReport report;
  report.withoutSecret = std::move(prepared->withoutSecret);
  EjectSecrets secrets(readSecret, EjectSecrets::snapshotServers(env));
  // Each secret is read once, whatever number of clients its server goes to; with the server,
  // whether a secret's value went into it.
  std::map<std::string, std::pair<StoreServer, bool>> givenBack;
  const auto withValues = [&](const StoreServer& server) {
    auto found = givenBack.find(server.name);
    if (found == givenBack.end()) {
      auto copy = server;
      const bool secretIn = secrets.giveBack(copy);
      found = givenBack.emplace(server.name, std::pair(std::move(copy), secretIn)).first;
    }
    return found->second;
  };

  const BackupRetention backups(5, std::chrono::seconds(2592000));
  for (const auto* wiredProfile : prepared->wired) {
    const auto& profile = *wiredProfile;
    const auto planned = EjectPlan::forClient(profile, prepared->servers);
    for (const auto& file : filesOf(profile)) {
      auto inFile = forFile(planned, listedIn(file, profile));
      bool secretIn = false;
      for (auto& server : inFile.servers) {
        const auto& [withSecrets, received] = withValues(server);
        server = withSecrets;
        secretIn = secretIn || received;
      }
      std::error_code error;
      const bool exists = fs::exists(file, error);
      std::string bytes;
      if (profile.isJSON) {
        bytes = StandaloneConfig::json(exists ? ClientFileText::readQuietly(file) : std::nullopt,
                                       profile.serversPath, inFile.servers, profile.remoteType,
                                       profile.bareVariableReferences);
      } else {
        const auto existing = exists ? ClientFileText::readUtf8Quietly(file) : std::nullopt;
        bytes = StandaloneConfig::toml(existing.value_or(""), inFile.servers, file);
      }
      fs::create_directories(file.parent_path());
      if (exists) backups.backUp(file);
      ClientFileText::write(file, bytes, secretIn);
      if (!inFile.leftOut.empty()) report.leftOut.emplace_back(file.string(), inFile.leftOut);
      if (!inFile.toolSwitchesDropped.empty()) {
        report.toolSwitchesDropped.emplace_back(file.string(), inFile.toolSwitchesDropped);
      }
    }
    for (const auto& [link, target] : profile.symlinks) {
      SymlinkRepair::ensure(link, target,
                            [&backups](const fs::path& path) { backups.backUp(path); });
    }
  }
  report.asBeforeImport = secrets.asBeforeImport();
  report.stillReferences = secrets.stillReferences();
  report.capturedElsewhere = secrets.capturedElsewhere();
  return report;
}

EjectPlan::PlainSecrets ejectPlainSecrets(const SafetyEnv& env) {
  EjectPlan::PlainSecrets written;
  const auto prepared = prepare(env);
  if (!prepared) return written;
  const VaultSecretResolver::Lookup none = [](const std::string&) {
    return std::optional<std::string>();
  };
  for (const auto* profile : prepared->wired) {
    const auto planned = EjectPlan::forClient(*profile, prepared->servers);
    for (const auto& file : filesOf(*profile)) {
      // Secret name to the servers that receive it, in the store's order.
      std::map<std::string, Strings> receivers;
      for (const auto& server : forFile(planned, listedIn(file, *profile)).servers) {
        // Every text a secret's value goes into: the variables, the headers and the url.
        Strings texts;
        for (const auto* values : {&server.env, &server.headers}) {
          for (const auto& [key, value] : *values) texts.push_back(value);
        }
        if (server.url) texts.push_back(*server.url);
        std::set<std::string> names;
        for (const auto& text : texts) {
          std::set<std::string> resolved;
          std::vector<std::string> unresolved;
          VaultSecretResolver::resolveTracking(text, none, resolved, unresolved);
          names.insert(unresolved.begin(), unresolved.end());
        }
        for (const auto& name : names) receivers[name].push_back(server.name);
      }
      if (receivers.empty()) continue;
      std::vector<EjectPlan::PlainSecret> secrets;
      for (auto& [name, servers] : receivers) secrets.push_back({name, std::move(servers)});
      written.emplace_back(file.string(), std::move(secrets));
    }
  }
  return written;
}

std::vector<std::string> ejectWithheldSecrets(const SafetyEnv& env) {
  auto prepared = prepare(env);
  return prepared ? std::move(prepared->withoutSecret) : std::vector<std::string>();
}

}  // namespace varno::OnboardingSafety
