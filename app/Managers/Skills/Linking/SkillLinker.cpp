#include "Managers/Skills/Linking/SkillLinker.hpp"

#include <algorithm>
#include <system_error>

#include "Managers/Skills/Linking/LeftOutCarry.hpp"
#include "Managers/Skills/Linking/SkillSyncWork.hpp"
#include "Managers/Skills/SkillEntry.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Managers/Support/SomethingAt.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Text/TextJoin.hpp"
#include "VarnoControlPlane/MadeEntries.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

constexpr std::string_view kLinkerBackupMarker = ".bak-";
constexpr std::string_view kLinkerPluginManifestName = "plugin.json";
constexpr std::string_view kLinkerPluginLinkName = "skills";

bool linkerIsSymlink(const fs::path& entry) {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(entry, error));
}

bool linkerExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

std::optional<fs::path> linkerLinkDestination(const fs::path& link) {
  std::error_code error;
  fs::path destination = fs::read_symlink(link, error);
  if (error) return std::nullopt;
  if (destination.is_relative()) destination = link.parent_path() / destination;
  return destination.lexically_normal();
}

std::string linkerCanonicalPath(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  if (error) resolved = path.lexically_normal();
  std::string text = resolved.string();
  if (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

// The folder's entries now, for work that changes them one by one.
std::vector<fs::path> linkerEntriesOf(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  SkillSyncWork::countListing();
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    SkillSyncWork::countEntry();
    entries.push_back(it->path());
  }
  return entries;
}

// The folders the client reads skills from: its own, then the others.
std::vector<fs::path> foldersRead(const SkillTarget& reader) {
  std::vector<fs::path> read{reader.skillsDir};
  read.insert(read.end(), reader.alsoReads.begin(), reader.alsoReads.end());
  return read;
}

}  // namespace

SkillLinker::SkillLinker(Inputs inputs)
    : inputs_(std::move(inputs)), mirrorNormal_(inputs_.mirror.lexically_normal()) {}

const VarnosOwnEntries& SkillLinker::own() {
  if (!own_) {
    std::vector<fs::path> folders;
    for (const auto& target : inputs_.targets) {
      if (target.mode != SkillTargetMode::sharedDir) continue;
      const auto read = foldersRead(target);
      folders.insert(folders.end(), read.begin(), read.end());
    }
    own_ = std::make_unique<VarnosOwnEntries>(inputs_.home, inputs_.mirror, std::move(folders));
  }
  return *own_;
}

SkillFolderScan& SkillLinker::scan(const fs::path& folder) {
  return scanStandardised(folder.lexically_normal());
}

SkillFolderScan& SkillLinker::scanStandardised(const fs::path& folder) {
  auto& found = scans_[folder];
  if (!found) found = std::make_unique<SkillFolderScan>(folder, own());
  return *found;
}

void SkillLinker::forget(const fs::path& folder) {
  scans_.erase(folder.lexically_normal());
  baseDirs_.clear();
  readers_.clear();
  plans_.clear();
}

bool SkillLinker::baseDirExists(const SkillTarget& target) {
  const auto found = baseDirs_.find(target.baseDir);
  if (found != baseDirs_.end()) return found->second;
  const bool exists = linkerExists(target.baseDir);
  baseDirs_.emplace(target.baseDir, exists);
  return exists;
}

SkillLinker::EntryKind SkillLinker::kindOf(const std::optional<SkillFolderEntry>& entry,
                                           const std::string& name) const {
  if (!entry) return EntryKind::absent;
  if (!entry->isVarnos) return EntryKind::foreign;
  if (entry->isLink) {
    // Both standardised (a skill's name is one plain component), so their texts compare.
    return entry->linkDestination &&
                   entry->linkDestination->native() == (mirrorNormal_ / name).native()
               ? EntryKind::linkedRight
               : EntryKind::mirrorLinkWrong;
  }
  return entry->isRealFolder ? EntryKind::managedFolder : EntryKind::foreign;
}

std::vector<SkillAction> SkillLinker::plan(const SkillTarget& target) {
  if (target.mode == SkillTargetMode::pluginBridge) return {};
  if (const auto known = plans_.find(target.id); known != plans_.end()) return known->second;
  std::vector<SkillAction> actions;
  // Read once for every skill; a plan changes no folder, so the listings stay as they are.
  SkillFolderScan& folder = scan(target.skillsDir);
  const auto& readers = readersOf(target.skillsDir);
  for (const std::string& slug : inputs_.names) {
    SkillActionKind kind = SkillActionKind::conflict;
    switch (kindOf(folder.find(slug), slug)) {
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
    if (kind != SkillActionKind::conflict && folder.holdsSkillNamedOtherwise(slug)) {
      kind = SkillActionKind::conflict;
    }
    std::string keptBy;
    if (kind != SkillActionKind::conflict) {
      if (auto keeper = keeperOf(readers, slug)) {
        kind = SkillActionKind::keptByClient;
        keptBy = std::move(*keeper);
      }
    }
    actions.push_back({slug, kind, std::move(keptBy)});
  }
  plans_.emplace(target.id, actions);
  return actions;
}

const std::vector<SkillLinker::Reader>& SkillLinker::readersOf(const fs::path& folder) {
  const auto key = folder.lexically_normal();
  if (const auto found = readers_.find(key); found != readers_.end()) return found->second;
  std::vector<Reader> readers;
  for (const auto& reader : inputs_.targets) {
    if (reader.mode != SkillTargetMode::sharedDir) continue;
    const auto read = foldersRead(reader);
    const bool readsFolder = std::any_of(read.begin(), read.end(), [&](const fs::path& path) {
      return path.lexically_normal() == key;
    });
    if (!readsFolder || !baseDirExists(reader)) continue;
    Reader entry{reader.displayName, {}};
    for (const auto& other : read) {
      auto standardised = other.lexically_normal();
      if (standardised != key) entry.otherFolders.push_back(std::move(standardised));
    }
    if (!entry.otherFolders.empty()) readers.push_back(std::move(entry));
  }
  return readers_.emplace(key, std::move(readers)).first->second;
}

std::optional<std::string> SkillLinker::keeperOf(const std::vector<Reader>& readers,
                                                 const std::string& slug) {
  // The user's own skill of that name in any other folder a reader of this one reads: a link
  // here would make that reader list the name twice.
  for (const auto& reader : readers) {
    for (const auto& other : reader.otherFolders) {
      SkillFolderScan& folder = scanStandardised(other);
      if (kindOf(folder.find(slug), slug) == EntryKind::foreign ||
          folder.holdsSkillNamedOtherwise(slug)) {
        return reader.displayName;
      }
    }
  }
  return std::nullopt;
}

SkillSyncStatus SkillLinker::status(const SkillTarget& target) {
  if (!linkerExists(target.baseDir)) return SkillSyncStatus::clientMissing;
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

fs::path SkillLinker::backupFolder(const SkillTarget& target) const {
  return inputs_.home / ".agent" / "backups" / "skills" / target.id;
}

BackupRetention SkillLinker::backupsFor(const SkillTarget& target) const {
  BackupRetention backups = inputs_.backups;
  backups.folder = backupFolder(target);
  return backups;
}

std::optional<fs::path> SkillLinker::newestBackup(const SkillTarget& target) const {
  std::optional<fs::path> newest;
  fs::file_time_type newestDate = fs::file_time_type::min();
  std::error_code error;
  for (fs::directory_iterator it(backupFolder(target), error), end; !error && it != end;
       it.increment(error)) {
    const auto& entry = it->path();
    if (entry.filename().string().find(kLinkerBackupMarker) == std::string::npos) continue;
    std::error_code dateError;
    auto date = fs::last_write_time(entry, dateError);
    if (dateError) date = fs::file_time_type::min();
    if (!newest || date > newestDate) {
      newest = entry;
      newestDate = date;
    }
  }
  return newest;
}

bool SkillLinker::makeLink(const fs::path& link, const fs::path& destination) const {
  std::error_code error;
  fs::create_directory_symlink(destination, link, error);
  if (error) return false;
  try {
    MadeEntries::recordLink(inputs_.home, link, destination);
  } catch (const FileError& failure) {
    // The link still leads into the mirror, which is how it is told as Varno's.
    appLog("[SkillLinker] Couldn't record the link " + link.string() + ": " + failure.what());
  }
  return true;
}

bool SkillLinker::makeFolders(const fs::path& home, const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path level = folder; !level.empty() && !linkerExists(level) && !linkerIsSymlink(level);
       level = level.parent_path()) {
    missing.push_back(level);
    if (level == level.parent_path()) break;
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    std::error_code error;
    if (!fs::create_directory(*level, error) || error) return linkerExists(folder);
    try {
      MadeEntries::recordFolder(home, *level);
    } catch (const FileError& failure) {
      // Unrecorded, the folder counts as the user's and is kept.
      appLog("[SkillLinker] Couldn't record the folder " + level->string() + ": " + failure.what());
    }
  }
  return linkerExists(folder);
}

bool SkillLinker::backUpAndRemove(const fs::path& entry, const SkillTarget& target) const {
  try {
    backupsFor(target).backUpDirectory(entry);
  } catch (const std::exception&) {
    return false;
  }
  std::error_code ignored;
  fs::remove_all(entry, ignored);
  return true;
}

void SkillLinker::restoreUsersEntry(const fs::path& entry, const SkillTarget& target) {
  const auto copy = backupsFor(target).mostRecent(entry);
  // A copy an earlier version made of one of its own folders is no skill of the user's: judged
  // as if it stood where it would come back.
  if (!copy || own().holds(entry, SkillEntry::at(*copy))) return;
  if (linkerExists(entry) || linkerIsSymlink(entry)) return;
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

SkillLinker::Outcome SkillLinker::link(const SkillTarget& target,
                                       const std::set<std::string>& overwrite,
                                       const std::function<bool()>& stop) {
  Outcome outcome;
  if (!linkerExists(target.baseDir)) return outcome;
  if (target.mode == SkillTargetMode::pluginBridge) return installPlugin(target);
  outcome.touched = true;
  auto& summary = outcome.summary;

  std::error_code ignored;
  if (!linkerExists(target.skillsDir)) {
    makeFolders(inputs_.home, target.skillsDir);
    forget(target.skillsDir);
  }
  const auto actions = plan(target);
  SkillFolderScan& listed = scan(target.skillsDir);
  for (const auto& action : actions) {
    if (stop && stop()) {
      outcome.stopped = true;
      break;
    }
    const std::string& slug = action.skillName;
    const fs::path entry = target.skillsDir / slug;
    const fs::path wanted = inputs_.mirror / slug;
    const auto found = listed.find(slug);
    const bool listedVarnosLink = found && found->isLink && found->isVarnos;
    // What changes nothing needs no second look: a link found right, the user's own entry that
    // is not to be replaced, a name kept out of this folder where no link of ours stands.
    if (action.kind == SkillActionKind::linked) {
      ++summary.alreadyLinked;
      continue;
    }
    if ((action.kind == SkillActionKind::keptByClient ||
         (action.kind == SkillActionKind::conflict && !overwrite.count(slug))) &&
        !listedVarnosLink) {
      ++summary.skipped;
      continue;
    }
    // As it stands now: what the user did since the folder was listed counts.
    const auto standing = SkillFolderEntry::at(entry, own());
    const EntryKind kind = kindOf(standing, slug);
    const bool varnosLink = standing && standing->isLink && standing->isVarnos;
    if (action.kind == SkillActionKind::conflict && kind != EntryKind::foreign) {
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
    switch (kind) {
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
        if (!overwrite.count(slug) || !backUpAndRemove(entry, target)) {
          ++summary.skipped;
        } else if (makeLink(entry, wanted)) {
          ++summary.replaced;
        }
        break;
    }
  }
  if (!outcome.stopped) removeDeadLinks(target, actions, stop);
  forget(target.skillsDir);
  return outcome;
}

void SkillLinker::removeDeadLinks(const SkillTarget& target,
                                  const std::vector<SkillAction>& actions,
                                  const std::function<bool()>& stop) {
  std::set<std::string> current;
  for (const auto& action : actions) current.insert(action.skillName);
  // The links worth a look are in the listing the plan read: the names it changed are current.
  for (const auto& [name, found] : scan(target.skillsDir).entries()) {
    if (!found.isLink || !found.isVarnos) continue;
    if (current.contains(name) || name.find(kLinkerBackupMarker) != std::string::npos) continue;
    if (stop && stop()) return;
    const fs::path entry = target.skillsDir / name;
    const auto standing = SkillFolderEntry::at(entry, own());
    if (standing && standing->isLink && standing->isVarnos && !linkerExists(entry)) {
      std::error_code ignored;
      fs::remove(entry, ignored);
    }
  }
}

bool SkillLinker::pluginLinkPointsToMirrorRoot(const SkillTarget& target) const {
  const fs::path link = target.skillsDir / kLinkerPluginLinkName;
  if (!linkerIsSymlink(link)) return false;
  const auto destination = linkerLinkDestination(link);
  return destination && linkerCanonicalPath(*destination) == linkerCanonicalPath(inputs_.mirror);
}

SkillSyncStatus SkillLinker::pluginStatus(const SkillTarget& target) const {
  const bool manifest = linkerExists(target.skillsDir / kLinkerPluginManifestName);
  const bool link = pluginLinkPointsToMirrorRoot(target);
  if (manifest && link) return SkillSyncStatus::synced;
  if (link || manifest || linkerExists(target.skillsDir)) return SkillSyncStatus::outOfSync;
  return SkillSyncStatus::notLinked;
}

SkillLinker::Outcome SkillLinker::installPlugin(const SkillTarget& target) {
  Outcome outcome;
  if (!linkerExists(target.baseDir)) return outcome;
  const bool folderExisted = linkerExists(target.skillsDir);
  if (!folderExisted && !makeFolders(inputs_.home, target.skillsDir)) return outcome;
  outcome.touched = true;
  const fs::path manifest = target.skillsDir / kLinkerPluginManifestName;
  const bool manifestExisted = linkerExists(manifest);
  try {
    writeFileAtomically(manifest, SkillsInjector::pluginManifest());
  } catch (const std::exception&) {
  }
  if (pluginLinkPointsToMirrorRoot(target)) {
    outcome.summary.alreadyLinked = 1;
  } else {
    const fs::path link = target.skillsDir / kLinkerPluginLinkName;
    std::error_code ignored;
    // Only an entry of the application's makes way for the link; the user's stays.
    if (somethingAt(link) && own().holds(link)) fs::remove_all(link, ignored);
    if (!somethingAt(link) && makeLink(link, inputs_.mirror)) {
      (folderExisted || manifestExisted ? outcome.summary.relinked : outcome.summary.newlyLinked) =
          1;
    }
  }
  forget(target.skillsDir);
  return outcome;
}

SkillSyncSummary SkillLinker::removePlugin(const SkillTarget& target) {
  SkillSyncSummary summary;
  if (!linkerExists(target.skillsDir)) return summary;
  // What the user put in the skills the client reads through the plug-in's link that the mirror
  // cannot carry, read while the link is there.
  const fs::path link = target.skillsDir / kLinkerPluginLinkName;
  std::vector<std::pair<fs::path, std::map<std::string, MirrorFolderState::LeftOut>>> leftOut;
  if (pluginLinkPointsToMirrorRoot(target)) {
    for (const auto& folder : linkerEntriesOf(inputs_.mirror)) {
      if (!realFolderAt(folder)) continue;
      auto items = MirrorFolderState::leftOutAt(folder);
      if (!items.empty()) leftOut.emplace_back(folder, std::move(items));
    }
  }
  // The plug-in folder is the application's, but what the user put into it is theirs: only the
  // application's entries go, and the folder once nothing else is left in it.
  std::error_code error;
  bool removedAny = false;
  for (const auto& entry : linkerEntriesOf(target.skillsDir)) {
    if (!own().holds(entry)) continue;
    fs::remove_all(entry, error);
    removedAny = removedAny || !error;
  }
  // It stays where the client read it: in a real folder at the link's place.
  if (!leftOut.empty() && !somethingAt(link) && fs::create_directory(link, error) && !error) {
    for (const auto& [folder, items] : leftOut) {
      carryLeftOut(folder, items, link / folder.filename(), target);
    }
  }
  if (fs::is_empty(target.skillsDir, error) && !error) {
    removedAny = fs::remove(target.skillsDir, error) || removedAny;
  }
  if (removedAny) summary.removed = 1;
  forget(target.skillsDir);
  return summary;
}

std::vector<fs::path> SkillLinker::managedEntries(const SkillTarget& target) {
  std::vector<fs::path> managed;
  for (const auto& [name, entry] : scan(target.skillsDir).entries()) {
    if (name.find(kLinkerBackupMarker) != std::string::npos) continue;
    if (entry.isVarnos) managed.push_back(target.skillsDir / name);
  }
  return managed;
}

SkillSyncSummary SkillLinker::remove(const SkillTarget& target) {
  if (target.mode == SkillTargetMode::pluginBridge) return removePlugin(target);
  SkillSyncSummary summary;
  for (const auto& entry : managedEntries(target)) {
    // As it stands now: an entry the user put in its place since it was listed is theirs.
    const auto standing = SkillFolderEntry::at(entry, own());
    if (!standing || !standing->isVarnos) continue;
    std::error_code error;
    if (standing->isLink) {
      // What the user put where the client reads the skill that the mirror cannot carry, read
      // while the link is there: it stays in the client's folder once the link goes.
      const auto folder = standing->linkDestination;
      std::map<std::string, MirrorFolderState::LeftOut> leftOut;
      if (folder && folder->parent_path() == mirrorNormal_ && realFolderAt(*folder)) {
        leftOut = MirrorFolderState::leftOutAt(*folder);
      }
      if (fs::remove(entry, error) && !error) {
        ++summary.removed;
        restoreUsersEntry(entry, target);
        if (!leftOut.empty()) carryLeftOut(*folder, leftOut, entry, target);
      }
    } else {
      // The application's own folder holds the mirror's bytes and nothing else: no copy needed.
      fs::remove_all(entry, error);
      if (!somethingAt(entry)) ++summary.removed;
    }
  }
  forget(target.skillsDir);
  return summary;
}

bool SkillLinker::reachedByAnotherClient(const fs::path& folder, const SkillTarget& target) {
  for (const auto& other : inputs_.targets) {
    if (other.id == target.id) continue;
    if (other.mode == SkillTargetMode::pluginBridge) {
      if (pluginLinkPointsToMirrorRoot(other)) return true;
      continue;
    }
    const auto entry = SkillFolderEntry::at(other.skillsDir / folder.filename(), own());
    if (entry && entry->isLink && entry->linkDestination == folder.lexically_normal()) return true;
  }
  return false;
}

void SkillLinker::carryLeftOut(const fs::path& folder,
                               const std::map<std::string, MirrorFolderState::LeftOut>& leftOut,
                               const fs::path& entry, const SkillTarget& target) {
  // Nothing is made where something else of the user's stands.
  std::error_code error;
  if (!realFolderAt(entry) &&
      (somethingAt(entry) || !fs::create_directory(entry, error) || error)) {
    return;
  }
  const auto how =
      reachedByAnotherClient(folder, target) ? LeftOutCarry::How::copy : LeftOutCarry::How::move;
  const auto stayed = LeftOutCarry::carry(folder, leftOut, entry, how);
  if (!stayed.empty()) {
    appLog("[SkillsInjector] couldn't put back in " + entry.string() + ": " +
           joinText(stayed, ", "));
  }
}

bool SkillLinker::holdsManagedEntries(const SkillTarget& target) {
  // The plug-in folder's own entries are the manifest and the link: what the user left in the
  // folder is no part of the plug-in.
  return !managedEntries(target).empty();
}

}  // namespace varno
