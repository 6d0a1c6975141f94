/*
 * Brings servers, skills and rules back from their Trash payloads through the managers, either as
 * restored items or in the place of an item that now holds the name. The restore methods compare
 * the state before and after the manager's call to learn whether it worked. The put-back methods
 * hand the current item to `keep` before they overwrite it, give up if that fails, and turn to the
 * matching restore method when the place is empty.
 */
#include "Managers/Trash/ManagerTrashRestorer.hpp"

#include <filesystem>
#include <optional>
#include <set>

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/SkillFolderFiles.hpp"
#include "Managers/Trash/SkillPayloadFiles.hpp"
#include "Managers/Wiring/ClientFileText.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Files/UsersFile.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// Stops at the first error and returns the names read so far, so a folder that is missing or
// cannot be opened gives an empty set.
std::set<std::string> entryNames(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.insert(it->path().filename().string());
  }
  return names;
}

// Whether the folder gained, since `before`, an entry whose text (a folder's `folderFile`)
// is `content`.
bool gainedEntryWithText(const fs::path& folder, const std::set<std::string>& before,
                         const std::string& content, const char* folderFile) {
  for (const auto& name : entryNames(folder)) {
    // Entries that were there before are skipped, so an older one with the same text is not
    // mistaken for the restored one. The new name is not checked, which leaves the manager free to
    // choose another.
    if (before.count(name)) continue;
    fs::path file = folder / name;
    std::error_code error;
    if (folderFile && fs::is_directory(file, error)) file /= folderFile;
    if (ClientFileText::readQuietly(file) == content) return true;
  }
  return false;
}

// Writes `content` over the file in a replaced item's place, once `keepCurrent` (given the text
// there now) has kept that text; the same text needs nothing. False when nothing could be kept
// or written; the file then stays as it was.
bool putBackFile(const fs::path& file, const std::string& content,
                 const std::function<bool(const std::string&)>& keepCurrent) {
  const auto current = ClientFileText::readQuietly(file);
  if (current && *current == content) return true;
  if (current && !keepCurrent(*current)) return false;
  try {
    writeUsersFile(file, content);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Does not follow links, so a dangling link also counts as holding the place.
bool occupied(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

bool ManagerTrashRestorer::restoreServer(const std::string& name, const ServerEntry& entry) {
  auto& manager = servers_ ? *servers_ : MCPServerManager::shared();
  std::set<std::string> before;
  for (const auto& server : manager.servers()) before.insert(server.name);
  manager.restoreServer(name, MCPServerJSON::from(entry));
  for (const auto& server : manager.servers()) {
    // A name that was not listed before is the sign of success, whatever name the manager gave the
    // server.
    if (!before.count(server.name)) return true;
  }
  return false;
}

bool ManagerTrashRestorer::restoreSkill(const SkillPayload& payload) {
  auto& manager = skills_ ? *skills_ : AgentSkillManager::shared();
  const auto before = entryNames(manager.skillsDirectory());
  manager.restoreSkill(payload.filename, payload.content, assetsOf(payload));
  return gainedEntryWithText(manager.skillsDirectory(), before, payload.content,
                             AgentSkillManager::folderSkillFileName);
}

bool ManagerTrashRestorer::restoreRule(const std::string& filename, const std::string& content,
                                       bool isActive, bool isGlobal) {
  auto& manager = rules_ ? *rules_ : SystemRuleManager::shared();
  const auto before = entryNames(manager.rulesDirectory());
  manager.restoreRule(filename, content, isActive, isGlobal);
  // No folder file is passed, so each new entry is compared by its own text.
  return gainedEntryWithText(manager.rulesDirectory(), before, content, nullptr);
}

bool ManagerTrashRestorer::putBackServer(const std::string& name, const ServerEntry& entry,
                                         const KeepReplaced& keep) {
  auto& manager = servers_ ? *servers_ : MCPServerManager::shared();
  const StoreManager store(manager.routerConfigURL().parent_path());
  bool inPlace = false;
  try {
    store.updateRouterConfig([&](RouterConfig& config) {
      const auto current = config.mcpServers.find(name);
      if (current == config.mcpServers.end()) return false;
      // Returning false covers both a missing entry and an equal one; this flag tells them apart
      // after the update.
      inPlace = true;
      if (current->second == entry) return false;
      if (!keep(TrashKind::server, name, ServerPayload{name, current->second}.encoded())) {
        // Throwing leaves the update before the entry is assigned, and the catch below turns it
        // into a false result.
        throw FileError("the Trash could not keep " + name);
      }
      current->second = entry;
      return true;
    });
  } catch (const std::exception&) {
    return false;
  }
  // Gone since it was replaced: it comes back as a deleted server does.
  if (!inPlace) return restoreServer(name, entry);
  // The configuration was changed through the store and not through the manager, so the manager
  // has to read it again.
  manager.loadServers();
  return true;
}

bool ManagerTrashRestorer::putBackSkill(const SkillPayload& payload, const KeepReplaced& keep) {
  auto& manager = skills_ ? *skills_ : AgentSkillManager::shared();
  const std::string& filename = payload.filename;
  // The name is about to be joined to the skills folder, so one that is not a plain component is
  // refused first.
  if (!isPlainPathComponent(filename)) return false;
  const fs::path place = manager.skillsDirectory() / filename;
  if (!occupied(place)) return restoreSkill(payload);
  std::error_code error;
  // A link to a folder does not count as a folder here and takes the single-file path below.
  const bool isFolder = fs::is_directory(fs::symlink_status(place, error));
  const fs::path file = isFolder ? place / AgentSkillManager::folderSkillFileName : place;
  // The Trash entry is titled as the skill list shows it; the file name without its extension,
  // "notes" for "notes.md", serves when no listed skill matches.
  std::string title = fs::path(filename).stem().string();
  for (const auto& skill : manager.skills()) {
    // A listed skill may be recorded by its text file or by the entry itself, so both are
    // compared.
    if (skill.fileURL == file || skill.fileURL == place) title = skill.title;
  }
  if (isFolder) {
    // The folder in its place goes to the Trash whole, and the one put back comes whole: a
    // script or template of either is never lost to the swap.
    const auto current = ClientFileText::readQuietly(file);
    const auto files = SkillFolderFiles::readWithHidden(place);
    // Files left out of the reading would be missing from the kept copy, so the swap is refused
    // before anything changes.
    if (!current || !files.leftOut.empty()) return false;
    const SkillPayload now = skillPayload(filename, *current, files.files);
    // Both sides are built by skillPayload(), so the comparison covers the text and the other
    // files alike. When they are equal, nothing is kept or written.
    if (now == skillPayload(filename, payload.content, assetsOf(payload))) return true;
    if (!keep(TrashKind::skill, title, now.encoded())) return false;
    return manager.putBackFolderSkill(filename, payload.content, assetsOf(payload));
  }
  const bool back = putBackFile(file, payload.content, [&](const std::string& current) {
    return keep(TrashKind::skill, title, SkillPayload{filename, current}.encoded());
  });
  // Reloaded on failure too, so the list follows what is on disk.
  manager.loadSkills();
  return back;
}

bool ManagerTrashRestorer::putBackRule(const std::string& filename, const std::string& content,
                                       bool isActive, bool isGlobal, const KeepReplaced& keep) {
  auto& manager = rules_ ? *rules_ : SystemRuleManager::shared();
  if (!isPlainPathComponent(filename)) return false;
  const fs::path file = manager.rulesDirectory() / filename;
  if (!occupied(file)) return restoreRule(filename, content, isActive, isGlobal);
  // The rule in its place keeps its switches: only its text goes back.
  bool active = isActive;
  // These describe the rule being replaced, for its Trash entry. If the caller passes active but
  // the listed rule is switched off, the kept copy says off. The caller's values stand only when
  // the rule is not listed.
  bool global = isGlobal;
  for (const auto& rule : manager.rules()) {
    if (rule.filename == filename) {
      active = rule.isActive;
      global = rule.isGlobal;
    }
  }
  const bool back = putBackFile(file, content, [&](const std::string& current) {
    return keep(TrashKind::rule, filename,
                RulePayload{filename, current, active, global}.encoded());
  });
  manager.loadRules();
  return back;
}

}  // namespace varno
