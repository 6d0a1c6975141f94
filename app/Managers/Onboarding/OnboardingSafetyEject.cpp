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
  for (const auto& command : planned.agentCommands) {
    if (!listed.count(command.server)) kept.agentCommands.push_back(command);
  }
  for (const auto* notes : {&planned.folderNotRead, &planned.onInEveryProject}) {
    auto& keptNotes = notes == &planned.folderNotRead ? kept.folderNotRead : kept.onInEveryProject;
    for (const auto& note : *notes) {
      if (!listed.count(note.server)) keptNotes.push_back(note);
    }
  }
  return kept;
}

// The vault secrets a server's values name, in every text a value goes into: its variables, its
// headers and its url.
std::set<std::string> vaultNamesIn(const StoreServer& server) {
  static const VaultSecretResolver::Lookup none = [](const std::string&) {
    return std::optional<std::string>();
  };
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
  return names;
}

// One client file as eject will write it.
struct PlannedFile {
  fs::path file;
  std::vector<StoreServer> servers;  // with the secrets' values in
  bool secretIn = false;
};

// Everything eject will do, decided before anything is written: what the confirmation tells and
// what the result names come from here alike.
struct Planned {
  // The wired profiles, each with its files in the order written.
  std::vector<std::pair<const SafetyProfile*, std::vector<PlannedFile>>> profiles;
  EjectPreview preview;
};

// Secret name to the servers whose values name it, per file, as the preview lists them.
void addByFile(EjectPlan::PlainSecrets& list, const fs::path& file,
               std::map<std::string, Strings> receivers) {
  if (receivers.empty()) return;
  std::vector<EjectPlan::PlainSecret> secrets;
  for (auto& [name, servers] : receivers) secrets.push_back({name, std::move(servers)});
  list.emplace_back(file.string(), std::move(secrets));
}

std::optional<Planned> plan(const SafetyEnv& env, const SecretReader& readSecret) {
  auto prepared = prepare(env);
  if (!prepared) return std::nullopt;
  Planned planned;
  EjectReport& report = planned.preview.report;
  report.withoutSecret = std::move(prepared->withoutSecret);
  EjectSecrets secrets(readSecret, EjectSecrets::snapshotServers(env));
  // Each secret is read once, whatever number of clients its server goes to.
  struct GivenBack {
    StoreServer server;
    bool secretIn = false;
    std::set<std::string> fromVault;
  };
  std::map<std::string, GivenBack> givenBack;
  const auto withValues = [&](const StoreServer& server) -> const GivenBack& {
    auto found = givenBack.find(server.name);
    if (found == givenBack.end()) {
      GivenBack given{server, false, {}};
      given.secretIn = secrets.giveBack(given.server, &given.fromVault);
      found = givenBack.emplace(server.name, std::move(given)).first;
    }
    return found->second;
  };

  for (const auto* profile : prepared->wired) {
    const auto forClient = EjectPlan::forClient(*profile, prepared->servers);
    auto& files = planned.profiles.emplace_back(profile, std::vector<PlannedFile>()).second;
    for (const auto& file : filesOf(*profile)) {
      const auto inFile = forFile(forClient, listedIn(file, *profile));
      PlannedFile written{file, {}, false};
      std::map<std::string, Strings> plain;
      std::map<std::string, Strings> unfillable;
      for (const auto& server : inFile.servers) {
        const GivenBack& given = withValues(server);
        written.servers.push_back(given.server);
        written.secretIn = written.secretIn || given.secretIn;
        for (const auto& name : vaultNamesIn(server)) {
          (given.fromVault.count(name) ? plain : unfillable)[name].push_back(server.name);
        }
      }
      addByFile(planned.preview.plainSecrets, file, std::move(plain));
      addByFile(planned.preview.unfillable, file, std::move(unfillable));
      if (!inFile.leftOut.empty()) report.leftOut.emplace_back(file.string(), inFile.leftOut);
      if (!inFile.toolSwitchesDropped.empty()) {
        report.toolSwitchesDropped.emplace_back(file.string(), inFile.toolSwitchesDropped);
      }
      if (!inFile.folderNotRead.empty()) {
        report.folderNotRead.emplace_back(file.string(), inFile.folderNotRead);
      }
      if (!inFile.onInEveryProject.empty()) {
        report.onInEveryProject.emplace_back(file.string(), inFile.onInEveryProject);
      }
      if (!inFile.agentCommands.empty()) {
        report.agentCommands.emplace_back(file.string(), inFile.agentCommands);
      }
      files.push_back(std::move(written));
    }
  }
  report.asBeforeImport = secrets.asBeforeImport();
  report.stillReferences = secrets.stillReferences();
  report.capturedElsewhere = secrets.capturedElsewhere();
  return planned;
}

}  // namespace

EjectReport eject(const SafetyEnv& env, const SecretReader& readSecret) {
  auto planned = plan(env, readSecret);
  if (!planned) return {};
  const BackupRetention backups(5, std::chrono::seconds(2592000));
  for (const auto& [wiredProfile, files] : planned->profiles) {
    const auto& profile = *wiredProfile;
    for (const auto& [file, servers, secretIn] : files) {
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
      ClientFileText::write(file, bytes, secretIn);
    }
    for (const auto& [link, target] : profile.symlinks) {
      SymlinkRepair::ensure(link, target,
                            [&backups](const fs::path& path) { backups.backUp(path); });
    }
  }
  return std::move(planned->preview.report);
}

EjectPreview ejectPreview(const SafetyEnv& env, const SecretHolds& holds) {
  // A stand-in for each value the vault holds: the plan decides from which values exist, and no
  // secret is read.
  const SecretReader held = [&holds](const std::string& name) -> std::optional<std::string> {
    if (holds && holds(name)) return std::string("held");
    return std::nullopt;
  };
  auto planned = plan(env, held);
  return planned ? std::move(planned->preview) : EjectPreview{};
}

}  // namespace varno::OnboardingSafety
