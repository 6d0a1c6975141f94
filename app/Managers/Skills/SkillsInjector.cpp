#include "Managers/Skills/SkillsInjector.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "Managers/Skills/Linking/SkillSyncWork.hpp"
#include "Managers/Skills/VarnosOwnEntries.hpp"
#include "Managers/Support/SomethingAt.hpp"
#include "Models/SkillFrontmatter.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "VarnoControlPlane/MadeEntries.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

UserDefaults* skillsInjectorDefaults = nullptr;
Dispatcher* skillsInjectorDispatcher = nullptr;
// Empty: the shared injector is never held back.
std::function<bool()>& skillsInjectorMayChangeClients() {
  static std::function<bool()> configured;
  return configured;
}

constexpr std::string_view kBackupMarker = ".bak-";
constexpr std::string_view kPluginManifestName = "plugin.json";
constexpr std::string_view kPluginLinkName = "skills";

bool isSymlink(const fs::path& entry) {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(entry, error));
}

bool isRealFolder(const fs::path& entry) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(entry, error));
}

bool existsFollowingLinks(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// The link's destination, made absolute against the link's folder and standardised.
std::optional<fs::path> symlinkDestination(const fs::path& link) {
  std::error_code error;
  fs::path destination = fs::read_symlink(link, error);
  if (error) return std::nullopt;
  if (destination.is_relative()) destination = link.parent_path() / destination;
  return destination.lexically_normal();
}

std::string canonicalPath(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  if (error) resolved = path.lexically_normal();
  std::string text = resolved.string();
  if (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

std::vector<fs::path> entriesOf(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  SkillSyncWork::countListing();
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    SkillSyncWork::countEntry();
    entries.push_back(it->path());
  }
  return entries;
}

}  // namespace

SkillsInjector::SkillsInjector(const fs::path& home, AgentSkillManager& library,
                               UserDefaults& defaults, Dispatcher& dispatcher,
                               BackupRetention::Clock now)
    : home_(home),
      mirrorURL_(home / ".agent" / "skills-rendered"),
      library_(library),
      defaults_(defaults),
      targets_(SkillTarget::all(home)),
      backups_(5, std::chrono::seconds(2592000), now),
      autoSync_(
          defaults, dispatcher, std::string(autoSyncKey), std::chrono::seconds(1),
          [this] { return targets_; },
          [this](const SkillTarget& target) {
            // A pass that was already waiting when the sync was turned off does nothing.
            if (defaults_.boolean(autoSyncKey) == false) return false;
            if (mayChangeClients_ && !mayChangeClients_()) return false;
            if (!existsFollowingLinks(target.baseDir)) return false;
            const auto current = status(target);
            return current == SkillSyncStatus::outOfSync || current == SkillSyncStatus::synced;
          },
          [this](const SkillTarget& target) { inject(target, {}); }),
      now_(now ? std::move(now) : BackupRetention::Clock(std::chrono::system_clock::now)),
      editNotices_(SkillEditNotices::fileIn(home)),
      work_(dispatcher) {
  library_.setAfterLoad([this] {
    regenerateMirror();
    autoSyncIfEnabled();
  });
}

SkillsInjector::~SkillsInjector() { library_.setAfterLoad({}); }

void SkillsInjector::configureShared(UserDefaults& defaults, Dispatcher& dispatcher,
                                     std::function<bool()> mayChangeClients) {
  skillsInjectorDefaults = &defaults;
  skillsInjectorDispatcher = &dispatcher;
  skillsInjectorMayChangeClients() = std::move(mayChangeClients);
}

SkillsInjector& SkillsInjector::shared() {
  if (!skillsInjectorDefaults || !skillsInjectorDispatcher) {
    throw std::logic_error("SkillsInjector::configureShared must be called before shared()");
  }
  static SkillsInjector injector(homeFolder(), AgentSkillManager::shared(), *skillsInjectorDefaults,
                                 *skillsInjectorDispatcher);
  static const bool held = [] {
    // Asked at each pass, so a later configuration holds too.
    injector.holdClientsUntil([] {
      const auto& mayChange = skillsInjectorMayChangeClients();
      return !mayChange || mayChange();
    });
    return true;
  }();
  (void)held;
  return injector;
}

std::vector<AgentSkill> SkillsInjector::activeSkills() const {
  std::vector<AgentSkill> active;
  for (const auto& skill : library_.skills()) {
    if (skill.isActive) active.push_back(skill);
  }
  return active;
}

VarnosOwnEntries SkillsInjector::varnosOwn() const {
  std::vector<fs::path> folders;
  for (const auto& target : targets_) {
    if (target.mode != SkillTargetMode::sharedDir) continue;
    folders.push_back(target.skillsDir);
    folders.insert(folders.end(), target.alsoReads.begin(), target.alsoReads.end());
  }
  return VarnosOwnEntries(home_, mirrorURL_, std::move(folders));
}

bool SkillsInjector::makeLink(const fs::path& link, const fs::path& destination) const {
  std::error_code error;
  fs::create_directory_symlink(destination, link, error);
  if (error) return false;
  MadeEntries::recordLink(home_, link, destination);
  return true;
}

bool SkillsInjector::makeFolders(const fs::path& folder) const {
  std::vector<fs::path> missing;
  for (fs::path level = folder; !level.empty() && !existsFollowingLinks(level) && !isSymlink(level);
       level = level.parent_path()) {
    missing.push_back(level);
    if (level == level.parent_path()) break;
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    std::error_code error;
    if (!fs::create_directory(*level, error) || error) return existsFollowingLinks(folder);
    MadeEntries::recordFolder(home_, *level);
  }
  return existsFollowingLinks(folder);
}

SkillsInjector::EntryKind SkillsInjector::classify(const fs::path& entry, const fs::path& wanted,
                                                   const VarnosOwnEntries& own) const {
  if (!existsFollowingLinks(entry) && !isSymlink(entry)) return EntryKind::absent;
  if (!own.holds(entry)) return EntryKind::foreign;
  if (isSymlink(entry)) {
    const auto destination = symlinkDestination(entry);
    return destination && *destination == wanted.lexically_normal() ? EntryKind::linkedRight
                                                                    : EntryKind::mirrorLinkWrong;
  }
  return isRealFolder(entry) ? EntryKind::managedFolder : EntryKind::foreign;
}

std::vector<SkillAction> SkillsInjector::plan(const SkillTarget& target) const {
  std::vector<SkillAction> actions;
  if (target.mode == SkillTargetMode::pluginBridge) return actions;
  const auto own = varnosOwn();
  for (const std::string& slug : mirrorNames(activeSkills())) {
    SkillActionKind kind = SkillActionKind::conflict;
    switch (classify(target.skillsDir / slug, mirrorURL_ / slug, own)) {
      case EntryKind::absent:
        kind = SkillActionKind::link;
        break;
      case EntryKind::linkedRight:
        kind = SkillActionKind::linked;
        break;
      case EntryKind::mirrorLinkWrong:
      case EntryKind::managedFolder:
        kind = SkillActionKind::relink;
        break;
      case EntryKind::foreign:
        kind = SkillActionKind::conflict;
        break;
    }
    if (kind != SkillActionKind::conflict && sameNamedSkill(target.skillsDir, slug, own)) {
      kind = SkillActionKind::conflict;
    }
    std::string keptBy;
    if (kind != SkillActionKind::conflict) {
      if (auto keeper = keeperOf(target, slug, own)) {
        kind = SkillActionKind::keptByClient;
        keptBy = std::move(*keeper);
      }
    }
    actions.push_back({slug, kind, std::move(keptBy)});
  }
  return actions;
}

std::optional<std::string> SkillsInjector::keeperOf(const SkillTarget& target,
                                                    const std::string& slug,
                                                    const VarnosOwnEntries& own) const {
  const auto folder = target.skillsDir.lexically_normal();
  for (const auto& reader : targets_) {
    if (reader.mode != SkillTargetMode::sharedDir) continue;
    std::vector<fs::path> read{reader.skillsDir};
    read.insert(read.end(), reader.alsoReads.begin(), reader.alsoReads.end());
    const bool readsFolder = std::any_of(read.begin(), read.end(), [&](const fs::path& path) {
      return path.lexically_normal() == folder;
    });
    if (!readsFolder || !existsFollowingLinks(reader.baseDir)) continue;
    // The user's own skill of that name in any other folder this reader reads: a link here
    // would make the reader list the name twice.
    for (const auto& other : read) {
      if (other.lexically_normal() == folder) continue;
      if (classify(other / slug, mirrorURL_ / slug, own) == EntryKind::foreign ||
          sameNamedSkill(other, slug, own)) {
        return reader.displayName;
      }
    }
  }
  return std::nullopt;
}

std::optional<fs::path> SkillsInjector::sameNamedSkill(const fs::path& folder,
                                                       const std::string& name,
                                                       const VarnosOwnEntries& own) const {
  std::error_code error;
  SkillSyncWork::countListing();
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return std::nullopt;
    SkillSyncWork::countEntry();
    const auto& entry = it->path();
    if (entry.filename() == name) continue;
    const auto skillFile = entry / AgentSkillManager::folderSkillFileName;
    if (!existsFollowingLinks(skillFile) || own.holds(entry)) continue;
    std::string text;
    try {
      SkillSyncWork::countSkillFileRead();
      text = readUtf8File(skillFile);
    } catch (const std::exception&) {
      continue;
    }
    if (SkillFrontmatter::parse(text).name == name) return entry;
  }
  return std::nullopt;
}

SkillSyncStatus SkillsInjector::status(const SkillTarget& target) const {
  if (!existsFollowingLinks(target.baseDir)) return SkillSyncStatus::clientMissing;
  if (target.mode == SkillTargetMode::pluginBridge) return pluginStatus(target);
  bool anyLinked = false;
  for (const auto& action : plan(target)) {
    if (action.kind == SkillActionKind::link || action.kind == SkillActionKind::relink) {
      return SkillSyncStatus::outOfSync;
    }
    anyLinked = anyLinked || action.kind == SkillActionKind::linked;
  }
  return anyLinked ? SkillSyncStatus::synced : SkillSyncStatus::notLinked;
}

fs::path SkillsInjector::backupFolder(const SkillTarget& target) const {
  return home_ / ".agent" / "backups" / "skills" / target.id;
}

BackupRetention SkillsInjector::backupsFor(const SkillTarget& target) const {
  BackupRetention backups = backups_;
  backups.folder = backupFolder(target);
  return backups;
}

bool SkillsInjector::backUpAndRemove(const fs::path& entry, const SkillTarget& target) const {
  try {
    backupsFor(target).backUpDirectory(entry);
  } catch (const std::exception&) {
    return false;
  }
  std::error_code ignored;
  fs::remove_all(entry, ignored);
  return true;
}

void SkillsInjector::restoreUsersEntry(const fs::path& entry, const SkillTarget& target) const {
  const auto copy = backupsFor(target).mostRecent(entry);
  // A copy an earlier version made of one of its own folders is no skill of the user's: judged
  // as if it stood where it would come back.
  if (!copy || varnosOwn().holds(entry, SkillEntry::at(*copy))) return;
  if (existsFollowingLinks(entry) || isSymlink(entry)) return;
  std::error_code error;
  fs::rename(*copy, entry, error);
  if (!error) return;
  // Another file system: copy, and drop the copy only once the skill is back whole.
  fs::copy(*copy, entry, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  if (error) {
    std::error_code ignored;
    fs::remove_all(entry, ignored);
    return;
  }
  fs::remove_all(*copy, error);
}

SkillSyncSummary SkillsInjector::inject(const SkillTarget& target,
                                        const std::set<std::string>& overwriteConflicts) {
  SkillSyncSummary summary;
  if (!existsFollowingLinks(target.baseDir)) return summary;
  regenerateMirror();
  if (target.mode == SkillTargetMode::pluginBridge) return installPlugin(target);

  std::error_code ignored;
  makeFolders(target.skillsDir);
  const auto actions = plan(target);
  const auto own = varnosOwn();
  for (const auto& action : actions) {
    const std::string& slug = action.skillName;
    const fs::path entry = target.skillsDir / slug;
    const fs::path wanted = mirrorURL_ / slug;
    const bool varnosLink = isSymlink(entry) && own.holds(entry);
    if (action.kind == SkillActionKind::conflict &&
        classify(entry, wanted, own) != EntryKind::foreign) {
      // The user's own skill of this name stands in a folder named otherwise. It is never put
      // aside for a link (removal gives copies back by the link's name, not the folder's); only a
      // link of the application's goes.
      std::error_code error;
      if (varnosLink) fs::remove(entry, error);
      ++summary.skipped;
      continue;
    }
    if (action.kind == SkillActionKind::keptByClient) {
      // Only a link of the application's goes; anything else here is nobody's to remove.
      std::error_code error;
      if (varnosLink) fs::remove(entry, error);
      ++summary.skipped;
      continue;
    }
    switch (classify(entry, wanted, own)) {
      case EntryKind::absent:
        if (makeLink(entry, wanted)) ++summary.newlyLinked;
        break;
      case EntryKind::linkedRight:
        ++summary.alreadyLinked;
        break;
      case EntryKind::mirrorLinkWrong:
        fs::remove(entry, ignored);
        if (makeLink(entry, wanted)) ++summary.relinked;
        break;
      case EntryKind::managedFolder:
        // The application's own folder holds the mirror's bytes and nothing else: no copy needed.
        fs::remove_all(entry, ignored);
        if (!somethingAt(entry) && makeLink(entry, wanted)) {
          ++summary.relinked;
        } else {
          ++summary.skipped;
        }
        break;
      case EntryKind::foreign:
        if (!overwriteConflicts.count(slug) || !backUpAndRemove(entry, target)) {
          ++summary.skipped;
        } else if (makeLink(entry, wanted)) {
          ++summary.replaced;
        }
        break;
    }
  }
  removeDeadLinks(target, actions);
  observers_.notify();
  return summary;
}

void SkillsInjector::removeDeadLinks(const SkillTarget& target,
                                     const std::vector<SkillAction>& actions) const {
  std::set<std::string> current;
  for (const auto& action : actions) current.insert(action.skillName);
  const auto own = varnosOwn();
  for (const auto& entry : entriesOf(target.skillsDir)) {
    const std::string name = entry.filename().string();
    if (current.contains(name) || name.find(kBackupMarker) != std::string::npos) continue;
    std::error_code ignored;
    if (isSymlink(entry) && !existsFollowingLinks(entry) && own.holds(entry)) {
      fs::remove(entry, ignored);
    }
  }
}

bool SkillsInjector::pluginLinkPointsToMirrorRoot(const SkillTarget& target) const {
  const fs::path link = target.skillsDir / kPluginLinkName;
  if (!isSymlink(link)) return false;
  const auto destination = symlinkDestination(link);
  return destination && canonicalPath(*destination) == canonicalPath(mirrorURL_);
}

SkillSyncStatus SkillsInjector::pluginStatus(const SkillTarget& target) const {
  const bool manifest = existsFollowingLinks(target.skillsDir / kPluginManifestName);
  const bool link = pluginLinkPointsToMirrorRoot(target);
  if (manifest && link) return SkillSyncStatus::synced;
  if (link || manifest || existsFollowingLinks(target.skillsDir)) {
    return SkillSyncStatus::outOfSync;
  }
  return SkillSyncStatus::notLinked;
}

SkillSyncSummary SkillsInjector::installPlugin(const SkillTarget& target) {
  SkillSyncSummary summary;
  if (!existsFollowingLinks(target.baseDir)) return summary;
  const bool folderExisted = existsFollowingLinks(target.skillsDir);
  if (!folderExisted && !makeFolders(target.skillsDir)) return summary;
  const fs::path manifest = target.skillsDir / kPluginManifestName;
  const bool manifestExisted = existsFollowingLinks(manifest);
  try {
    writeFileAtomically(manifest, pluginManifest());
  } catch (const std::exception&) {
  }
  if (pluginLinkPointsToMirrorRoot(target)) {
    summary.alreadyLinked = 1;
  } else {
    const fs::path link = target.skillsDir / kPluginLinkName;
    std::error_code ignored;
    // Only an entry of the application's makes way for the link; the user's stays.
    if (somethingAt(link) && varnosOwn().holds(link)) fs::remove_all(link, ignored);
    if (!somethingAt(link) && makeLink(link, mirrorURL_)) {
      (folderExisted || manifestExisted ? summary.relinked : summary.newlyLinked) = 1;
    }
  }
  observers_.notify();
  return summary;
}

SkillSyncSummary SkillsInjector::removePlugin(const SkillTarget& target) {
  SkillSyncSummary summary;
  if (!existsFollowingLinks(target.skillsDir)) return summary;
  // The plug-in folder is the application's, but what the user put into it is theirs: only the
  // application's entries go, and the folder once nothing else is left in it.
  const auto own = varnosOwn();
  std::error_code error;
  bool removedAny = false;
  for (const auto& entry : entriesOf(target.skillsDir)) {
    if (!own.holds(entry)) continue;
    fs::remove_all(entry, error);
    removedAny = removedAny || !error;
  }
  if (fs::is_empty(target.skillsDir, error) && !error) {
    removedAny = fs::remove(target.skillsDir, error) || removedAny;
  }
  if (removedAny) summary.removed = 1;
  return summary;
}

std::vector<fs::path> SkillsInjector::managedEntries(const SkillTarget& target) const {
  std::vector<fs::path> managed;
  const auto own = varnosOwn();
  for (const auto& entry : entriesOf(target.skillsDir)) {
    if (entry.filename().string().find(kBackupMarker) != std::string::npos) continue;
    if (own.holds(entry)) managed.push_back(entry);
  }
  return managed;
}

SkillSyncSummary SkillsInjector::remove(const SkillTarget& target) {
  const SkillSyncSummary summary = removeQuietly(target);
  observers_.notify();
  return summary;
}

SkillSyncSummary SkillsInjector::removeQuietly(const SkillTarget& target) {
  if (target.mode == SkillTargetMode::pluginBridge) return removePlugin(target);
  SkillSyncSummary summary;
  for (const auto& entry : managedEntries(target)) {
    std::error_code error;
    if (isSymlink(entry)) {
      if (fs::remove(entry, error) && !error) {
        ++summary.removed;
        restoreUsersEntry(entry, target);
      }
    } else {
      // The application's own folder holds the mirror's bytes and nothing else: no copy needed.
      fs::remove_all(entry, error);
      if (!somethingAt(entry)) ++summary.removed;
    }
  }
  return summary;
}

bool SkillsInjector::holdsManagedEntries(const SkillTarget& target) const {
  // The plug-in folder's own entries are the manifest and the link: what the user left in the
  // folder is no part of the plug-in.
  return !managedEntries(target).empty();
}

int SkillsInjector::conflictCount(const SkillTarget& target) const {
  return static_cast<int>(conflictNames(target).size());
}

std::vector<std::string> SkillsInjector::conflictNames(const SkillTarget& target) const {
  std::vector<std::string> names;
  for (const auto& action : plan(target)) {
    if (action.kind == SkillActionKind::conflict) names.push_back(action.skillName);
  }
  return names;
}

std::optional<std::string> SkillsInjector::mostRecentBackupName(const SkillTarget& target) const {
  std::optional<fs::path> newest;
  fs::file_time_type newestDate = fs::file_time_type::min();
  for (const auto& entry : entriesOf(backupFolder(target))) {
    if (entry.filename().string().find(kBackupMarker) == std::string::npos) continue;
    std::error_code error;
    auto date = fs::last_write_time(entry, error);
    if (error) date = fs::file_time_type::min();
    if (!newest || date > newestDate) {
      newest = entry;
      newestDate = date;
    }
  }
  if (!newest) return std::nullopt;
  return shownPath(*newest);
}

std::string SkillsInjector::backupNamePattern(const SkillTarget& target) const {
  return shownPath(backupFolder(target)) + "/<skill>.bak-\u2026";
}

std::string SkillsInjector::shownPath(const fs::path& path) const {
  std::string home = home_.string();
  while (home.size() > 1 && home.ends_with('/')) home.pop_back();
  const std::string text = path.string();
  if (home != "/" && text.starts_with(home + "/")) return "~" + text.substr(home.size());
  return text;
}

void SkillsInjector::autoSyncIfEnabled() {
  if (mayChangeClients_ && !mayChangeClients_()) return;
  autoSync_.autoSyncIfEnabled();
}

void SkillsInjector::turnOffAutoSync() { defaults_.setBoolean(autoSyncKey, false); }

void SkillsInjector::migrateLegacyPluginDirIfNeeded() {
  if (defaults_.boolean(pluginMigratedKey) == true) return;
  const fs::path legacy = home_ / ".gemini/config/plugins/marrowby-skills";
  if (existsFollowingLinks(legacy)) {
    for (const auto& target : targets_) {
      if (target.id != "Antigravity") continue;
      std::error_code ignored;
      if (existsFollowingLinks(target.skillsDir)) {
        fs::remove_all(legacy, ignored);
      } else {
        makeFolders(target.skillsDir.parent_path());
        fs::rename(legacy, target.skillsDir, ignored);
        if (!ignored) MadeEntries::recordFolder(home_, target.skillsDir);
      }
      break;
    }
  }
  defaults_.setBoolean(pluginMigratedKey, true);
}

}  // namespace varno
