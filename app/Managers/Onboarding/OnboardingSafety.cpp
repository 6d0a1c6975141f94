/*
 * Builds the description of the paths that onboarding safety covers, tells whether a finished
 * snapshot exists, and keeps the clients' expected links in order. makeEnv gathers client
 * profiles, rules files and folders into one SafetyEnv, and liveEnv feeds it from the shared
 * managers. The link repair then works from that description alone, without going back to the
 * managers.
 */
#include "Managers/Onboarding/OnboardingSafety.hpp"

#include <chrono>

#include "Managers/Home/AgentDirectoryManager.hpp"
#include "Managers/Home/XdgAutostartLoginItem.hpp"
#include "Managers/Rules/RuleTarget.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/SkillTarget.hpp"
#include "Managers/Wiring/SymlinkRepair.hpp"
#include "Managers/Wiring/WiringManager.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "VarnoControlPlane/BackupRetention.hpp"

namespace varno::OnboardingSafety {

std::filesystem::path backupDir(const std::filesystem::path& home) {
  return home / ".agent/onboarding-backup";
}

SafetyEnv makeEnv(const std::filesystem::path& home, const std::vector<ClientProfile>& profiles,
                  const std::filesystem::path& routerConfigURL,
                  const std::filesystem::path& skillsURL, const std::filesystem::path& rulesURL) {
  SafetyEnv env;
  for (const auto& profile : profiles) {
    // Filled by position, so the order must match the fields of SafetyProfile. The empty braces
    // hold the place of the symlinks, which the loop below adds.
    SafetyProfile safety{profile.configPaths,
                         profile.format.isJson(),
                         profile.format.serversPath,
                         profile.remoteType,
                         profile.pathsAreAlternatives,
                         profile.bareVariableReferences,
                         {},
                         profile.perProjectSwitches,
                         profile.readsServerFolder};
    for (const auto& link : profile.expectedSymlinks) {
      safety.symlinks.emplace_back(link.link, link.target);
    }
    env.profiles.push_back(std::move(safety));
  }
  env.routerConfigURL = routerConfigURL;
  env.backupDir = backupDir(home);
  env.skillsMirror = home / ".agent/skills-rendered";
  env.loginItemFile = home / ".config/autostart/varno.desktop";
  for (const auto& target : RuleTarget::all()) env.ruleFiles.push_back(target.path);
  std::vector<std::filesystem::path> folders;
  for (const auto& target : SkillTarget::all()) folders.push_back(target.skillsDir);
  folders.push_back(skillsURL);
  folders.push_back(rulesURL);
  // Comparison uses the normalized form, while the folder is kept as first written: /a/./b
  // followed by /a/b yields only /a/./b. Normalizing is purely textual, so two paths that meet
  // through a symbolic link both stay.
  std::vector<std::filesystem::path> seen;
  for (const auto& folder : folders) {
    const auto normal = folder.lexically_normal();
    if (std::find(seen.begin(), seen.end(), normal) != seen.end()) continue;
    seen.push_back(normal);
    env.directories.push_back(folder);
  }
  return env;
}

SafetyEnv liveEnv() {
  const auto& directories = AgentDirectoryManager::shared();
  auto env = makeEnv(homeFolder(), WiringManager::shared().profiles(),
                     MCPServerManager::shared().routerConfigURL(), directories.skillsURL(),
                     directories.rulesURL());
  // Replaces the path makeEnv derived from the home folder with the one the login item itself
  // uses.
  env.loginItemFile = XdgAutostartLoginItem::defaultEntryFile();
  return env;
}

bool backupExists(const SafetyEnv& env) {
  std::error_code error;
  // With an error code the check does not throw on a file system error; it answers false, as if
  // there were no snapshot.
  return std::filesystem::exists(env.backupDir / "manifest.json", error);
}

bool backupExists() {
  std::error_code error;
  // Needs only the home folder, so asking does not build a whole SafetyEnv from the shared
  // managers.
  return std::filesystem::exists(backupDir(homeFolder()) / "manifest.json", error);
}

void repairSymlinks(const SafetyEnv& env) {
  const BackupRetention backups(5, std::chrono::seconds(2592000));
  for (const auto& profile : env.profiles) {
    for (const auto& [link, target] : profile.symlinks) {
      std::error_code error;
      if (!std::filesystem::exists(target, error)) {
        // Only a link that passes this check against the missing target is removed; anything else
        // at that path is left alone. Removing the link may throw, but removing its folder may
        // not: a folder that still holds something refuses removal, and that error is ignored.
        if (SymlinkRepair::isHealthy(link, target)) {
          std::filesystem::remove(link);
          // The folder made only to hold that link goes with it.
          std::filesystem::remove(link.parent_path(), error);
        }
        // Going on to ensure would set up a link to a target that does not exist.
        continue;
      }
      // The callback lets a file standing in the link's place be backed up; one BackupRetention
      // serves all profiles.
      SymlinkRepair::ensure(
          link, target, [&backups](const std::filesystem::path& path) { backups.backUp(path); });
    }
  }
}

}  // namespace varno::OnboardingSafety
