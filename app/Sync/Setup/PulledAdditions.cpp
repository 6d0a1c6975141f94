#include "Sync/Setup/PulledAdditions.hpp"

#include <system_error>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "QuorlMCPStore/Records/ServerName.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "Sync/EnvironmentReferences.hpp"

namespace varno {

namespace {

namespace fs = std::filesystem;

std::string pulledSkillStem(const std::string& filename) {
  return filename.ends_with(".md") ? filename.substr(0, filename.size() - 3) : filename;
}

// The stem the skill library installs a name under.
std::string pulledSkillSlug(const std::string& stem) {
  std::string slug = AgentSkillManager::titleSlug(stem);
  return slug.empty() ? "skill" : slug;
}

// How much of a refused name the status shows.
constexpr std::size_t kShownNameBytes = 80;

bool pulledEntryExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// The stems of the library's skills and the slugs they would be installed under: a pulled skill
// that matches either is one the library holds, also when one computer named its file by hand.
std::set<std::string> heldSkillNames(const fs::path& skillsFolder) {
  std::set<std::string> held;
  std::error_code error;
  for (fs::directory_iterator entry(skillsFolder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string stem = pulledSkillStem(entry->path().filename().string());
    held.insert(stem);
    held.insert(pulledSkillSlug(stem));
  }
  return held;
}

bool isPortable(const PortableServer& server) {
  // The mark comes from another computer; a command that cannot run here stays out whatever it
  // says.
  return server.portability.kind == Portability::Kind::portable &&
         PortableServer::from(server.name, server.toJSON()).portability.kind ==
             Portability::Kind::portable;
}

}  // namespace

PulledAdditions PulledAdditions::of(PortableSetup pulled, const std::set<std::string>& heldServers,
                                    const fs::path& rulesFolder, const fs::path& skillsFolder) {
  PulledAdditions additions;
  PortableSetup& setup = additions.setup;
  setup.formatVersion = pulled.formatVersion;
  setup.createdAt = pulled.createdAt;
  setup.origin = pulled.origin;

  for (auto& server : pulled.servers) {
    if (!isValidServerName(server.name)) {
      additions.refused.push_back("Server \u201C" + shownOnOneLine(server.name, kShownNameBytes) +
                                  "\u201D: not a usable server name");
    } else if (heldServers.contains(server.name) || !isPortable(server)) {
      continue;
    } else if (auto refusal = environmentReferenceRefusal(server)) {
      additions.refused.push_back(std::move(*refusal));
    } else {
      setup.servers.push_back(std::move(server));
    }
  }
  for (auto& rule : pulled.rules) {
    if (!isUsableIncomingFileName(rule.filename)) {
      additions.refused.push_back("Rule \u201C" + shownOnOneLine(rule.filename, kShownNameBytes) +
                                  "\u201D: not a usable file name");
    } else if (!pulledEntryExists(rulesFolder / rule.filename)) {
      setup.rules.push_back(std::move(rule));
    }
  }
  std::set<std::string> heldSkills = heldSkillNames(skillsFolder);
  for (auto& skill : pulled.skills) {
    if (!isUsableIncomingFileName(skill.filename)) {
      additions.refused.push_back("Skill \u201C" + shownOnOneLine(skill.filename, kShownNameBytes) +
                                  "\u201D: not a usable file name");
      continue;
    }
    const std::string stem = pulledSkillStem(skill.filename);
    const std::string slug = pulledSkillSlug(stem);
    if (heldSkills.contains(stem) || heldSkills.contains(slug)) continue;
    // Two pulled skills that would land on one stem: the second would become a copy.
    heldSkills.insert(stem);
    heldSkills.insert(slug);
    setup.skills.push_back(std::move(skill));
  }
  return additions;
}

}  // namespace varno
