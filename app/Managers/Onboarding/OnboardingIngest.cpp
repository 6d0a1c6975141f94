/*
 * Scans the clients' configuration files and, for the chosen clients, imports their servers and
 * wires them through a WiringManager. The scan gathers one finding for each profile. The import
 * first compares the chosen clients' definitions, then takes one client at a time: check that its
 * files can be read, import, wire. Trouble with one client mostly ends up in the report's warnings
 * or skipped list so that the next can go on, while a missing native router ends the whole run.
 */
#include "Managers/Onboarding/OnboardingIngest.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <variant>

#include "Managers/Onboarding/ImportedSecrets.hpp"
#include "Managers/Wiring/ClientFileText.hpp"
#include "Managers/Wiring/ConfigMerge.hpp"
#include "Managers/Wiring/WiringError.hpp"
#include "Managers/Wiring/WiringManager.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"

namespace varno {

std::vector<AgentFinding> OnboardingScanReport::installedFindings() const {
  std::vector<AgentFinding> installed;
  for (const auto& finding : findings) {
    if (finding.installed) installed.push_back(finding);
  }
  return installed;
}

// Counts a server once for each client that lists it, so one server set up in two clients adds 2.
// Router entries are not counted.
std::size_t OnboardingScanReport::totalDiscoveredServers() const {
  std::size_t total = 0;
  for (const auto& finding : findings) {
    total += static_cast<std::size_t>(
        std::count_if(finding.discovered.begin(), finding.discovered.end(),
                      [](const DiscoveredServer& server) { return !server.isRouterEntry; }));
  }
  return total;
}

namespace OnboardingIngest {
namespace {

// The file's bytes, or the problem of a file that is there but cannot be read whole (a folder
// or FIFO in its place, a file past the read limit or that the user may not read); nullopt
// bytes and no problem for a file that is not there.
std::variant<std::optional<std::string>, ConfigProblem> readWhole(
    const ClientProfile& profile, const std::filesystem::path& file) {
  std::error_code error;
  // exists follows links, so a link whose target is gone reads as no file here, although
  // installed() counts it.
  if (!std::filesystem::exists(file, error)) return std::nullopt;
  try {
    return readFile(file);
  } catch (const FileError& problem) {
    std::string why = problem.what();
    // The path has its own field in the problem, so it is cut from the reason: "Couldn't read
    // /h/a.json: denied" becomes "denied". A message that starts differently is kept whole.
    const std::string prefix = "Couldn't read " + file.string() + ": ";
    if (why.starts_with(prefix)) why.erase(0, prefix.size());
    return ConfigProblem{file.filename().string(), file.string(),
                         profile.format.joinedServersPath(), "it can't be read (" + why + ")"};
  }
}

// The first configuration file of the client, of any format, that cannot be read whole.
std::optional<ConfigProblem> unreadableConfig(const ClientProfile& profile) {
  // Contents are not parsed here, unlike in configProblem: a readable file with broken JSON
  // passes.
  for (const auto& file : profile.configPaths) {
    auto read = readWhole(profile, file);
    if (auto* problem = std::get_if<ConfigProblem>(&read)) return std::move(*problem);
  }
  return std::nullopt;
}

// The first problem in the order of the client's paths: a file of any format that can't be read,
// or a JSON file that does not parse.
std::optional<ConfigProblem> configProblem(const ClientProfile& profile) {
  for (const auto& file : profile.configPaths) {
    auto read = readWhole(profile, file);
    if (auto* problem = std::get_if<ConfigProblem>(&read)) return std::move(*problem);
    const auto& bytes = std::get<std::optional<std::string>>(read);
    // Only JSON is parsed here. An absent or blank file is no problem, as it holds nothing that
    // could be lost.
    if (!profile.format.isJson() || !bytes || ConfigMerge::isBlank(*bytes)) continue;
    auto parsed = ConfigMerge::parseObject(*bytes, profile.format.serversPath);
    if (const auto* failure = std::get_if<ConfigMerge::ParseFailure>(&parsed)) {
      return ConfigProblem{file.filename().string(), file.string(),
                           profile.format.joinedServersPath(), failure->reason()};
    }
  }
  return std::nullopt;
}

// One path that exists is enough. The link itself is tested, so a dangling link still marks the
// client as installed.
bool installed(const ClientProfile& profile) {
  for (const auto& file : profile.configPaths) {
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(file, error))) return true;
  }
  return false;
}

std::string joined(const std::set<std::string>& names) {
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

// "‘<name>’ is configured differently across <clients>. …" for every server whose chosen
// clients define it in more than one way, ascending.
std::vector<std::string> divergenceWarnings(const WiringManager& wiring,
                                            const std::vector<ClientProfile>& chosen) {
  // Server name to the pairs of client and fingerprint that define it.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> signatures;
  for (const auto& profile : chosen) {
    for (const auto& server : wiring.discoveredServers(profile)) {
      if (!server.isRouterEntry) {
        signatures[server.name].emplace_back(profile.displayName, server.fingerprint);
      }
    }
  }
  std::vector<std::string> warnings;
  for (const auto& [name, listed] : signatures) {
    std::set<std::string> fingerprints;
    std::set<std::string> agents;
    for (const auto& [agent, fingerprint] : listed) {
      agents.insert(agent);
      fingerprints.insert(fingerprint);
    }
    // With fingerprints x, x and y from clients A, B and C there are two distinct ones, and the
    // warning names all three clients, not just the odd one. A single shared fingerprint needs no
    // warning.
    if (fingerprints.size() < 2) continue;
    warnings.push_back("\u2018" + name + "\u2019 is configured differently across " +
                       joined(agents) +
                       ". Varno keeps one definition and leaves the others unchanged.");
  }
  // The map is ordered by name, but the finished texts compare differently because of the closing
  // quote: "a" comes before "a-b" in the map and after it here.
  std::sort(warnings.begin(), warnings.end());
  return warnings;
}

}  // namespace

// Clients that are not installed get a finding too, with their status but without servers or a
// configuration problem.
OnboardingScanReport scan(const WiringManager& wiring) {
  OnboardingScanReport report;
  for (const auto& profile : wiring.profiles()) {
    AgentFinding finding;
    finding.profileID = profile.id;
    finding.displayName = profile.displayName;
    finding.symbol = profile.symbol;
    finding.installed = installed(profile);
    if (finding.installed) {
      for (auto& server : wiring.discoveredServers(profile)) {
        if (!server.isRouterEntry) finding.discovered.push_back(std::move(server));
      }
    }
    finding.status = wiring.detect(profile);
    if (finding.installed) finding.configProblem = configProblem(profile);
    report.findings.push_back(std::move(finding));
  }
  return report;
}

OnboardingScanReport scan() { return scan(WiringManager::shared()); }

// The chosen clients are taken in the order of the profiles, so unknown IDs are ignored and
// repeated ones count once. With null secrets nothing is moved into the vault. When this throws,
// the report is lost, but clients handled earlier stay as they were left.
IngestReport ingest(WiringManager& wiring, const std::vector<std::string>& agentIDs,
                    const Progress& progress, ImportedSecrets* secrets) {
  const std::set<std::string> wanted(agentIDs.begin(), agentIDs.end());
  std::vector<ClientProfile> chosen;
  for (const auto& profile : wiring.profiles()) {
    if (wanted.count(profile.id)) chosen.push_back(profile);
  }

  IngestReport report;
  // Done before the loop, so that the definitions are compared as the clients had them, before
  // wiring changes a file.
  report.warnings = divergenceWarnings(wiring, chosen);
  std::set<std::string> imported;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const auto& profile = chosen[i];
    // The index starts at 0 and the call comes before the checks, so a client that is then skipped
    // is reported as well: three clients give 0, 1 and 2 of 3.
    if (progress) progress(i, chosen.size(), profile.displayName);
    // Neither imported nor wired: what it holds is unknown, and the snapshot could not keep it.
    if (auto problem = unreadableConfig(profile)) {
      report.skipped.push_back({profile.id, profile.displayName, problem->fileName, problem->path,
                                problem->serversKey, problem->reason});
      continue;
    }
    bool importFailed = false;
    try {
      // Stays empty without secrets. Otherwise the hook gets each server by reference, so
      // moveIntoVault can alter it before it is added.
      ServerImport::BeforeAdd beforeAdd;
      if (secrets) {
        beforeAdd = [secrets](ServerImport::ImportedServer& server) {
          secrets->moveIntoVault(server);
        };
      }
      for (auto& name : wiring.importServers(profile, beforeAdd)) {
        imported.insert(std::move(name));
      }
    } catch (const std::exception& error) {
      report.warnings.push_back(profile.displayName + ": import skipped \u2014 " + error.what());
      // A failed import does not stop the wiring attempt below; the flag keeps the same client
      // from getting a second import warning.
      importFailed = true;
    }
    try {
      // wire can import servers itself but is not given the hook, so it has to come after
      // importServers. Names reported by both are merged by the set.
      const auto result = wiring.wire(profile);
      imported.insert(result.imported.begin(), result.imported.end());
      if (result.importError) {
        // The client keeps its own servers and is not wired; one warning tells why.
        if (!importFailed) {
          report.warnings.push_back(profile.displayName + ": import skipped \u2014 " +
                                    *result.importError);
        }
        continue;
      }
      report.wiredAgentIDs.push_back(profile.id);
    } catch (const WiringError& error) {
      // A missing router is not a matter of one client's file, so it is passed to the caller
      // instead of being listed as a skip.
      if (error.kind() == WiringError::Kind::nativeRouterMissing) throw;
      // The file was left exactly as it was: the client is listed for the user to mend.
      report.skipped.push_back(SkippedAgent::from(profile, error));
    }
  }
  // The set leaves the names ascending and without repeats, even when several clients brought the
  // same server.
  report.importedServerNames.assign(imported.begin(), imported.end());
  if (secrets) report.movedSecrets = secrets->moved();
  if (secrets && !secrets->kept().empty()) {
    std::string kept;
    // One warning covers the entries of all clients: "x" and "y" give "x, y".
    for (const auto& entry : secrets->kept()) kept += (kept.empty() ? "" : ", ") + entry;
    report.warnings.push_back("kept in the config file: " + kept);
  }
  return report;
}

// Works on the shared manager and passes no ImportedSecrets, so the parameter's default applies.
IngestReport ingest(const std::vector<std::string>& agentIDs, const Progress& progress) {
  return ingest(WiringManager::shared(), agentIDs, progress);
}

}  // namespace OnboardingIngest
}  // namespace varno
