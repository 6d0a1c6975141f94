#include "Managers/Onboarding/RestoreKeeper.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "Managers/Skills/MirrorRecord.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Support/SomethingAt.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "VarnoControlPlane/BackupStamp.hpp"
#include "VarnoControlPlane/MadeCopies.hpp"

namespace varno::OnboardingSafety {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> bytesAt(const fs::path& path) {
  try {
    return readFile(path);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

unsigned permissionBitsAt(const fs::path& path) {
  std::error_code error;
  const auto status = fs::status(path, error);
  if (error) return 0600;
  return static_cast<unsigned>(status.permissions() & fs::perms::mask);
}

void makePrivateFolder(const fs::path& folder) {
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

}  // namespace

VarnosOwnEntries varnosOwn(const SafetyEnv& env) {
  const auto home = env.backupDir.parent_path().parent_path();
  if (env.skillsMirror.empty()) return VarnosOwnEntries::forHome(home);
  return VarnosOwnEntries::forHome(home, env.skillsMirror);
}

std::vector<TreeWalk::Item> itemsAddedSince(const BackedUpDir& record) {
  std::vector<TreeWalk::Item> added;
  if (!record.existedBefore || !somethingAt(record.path)) return added;
  std::set<std::string> keep;
  for (const auto& entry : record.entries) keep.insert(entry.relativePath);
  keep.insert(record.unrecorded.begin(), record.unrecorded.end());
  auto items = TreeWalk::items(record.path).value_or(std::vector<TreeWalk::Item>());
  // Deeper items before the folders that hold them.
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return a.relativePath.size() > b.relativePath.size();
  });
  for (auto& item : items) {
    if (keep.count(item.relativePath)) continue;
    const auto prefix = item.relativePath + "/";
    const auto holdsKept = std::any_of(
        keep.begin(), keep.end(), [&prefix](const auto& kept) { return kept.starts_with(prefix); });
    if (!holdsKept) added.push_back(std::move(item));
  }
  return added;
}

RestoreKeeper::RestoreKeeper(const SafetyEnv& env, std::chrono::sys_seconds snapshotTakenAt)
    : env_(env),
      snapshotTakenAt_(snapshotTakenAt),
      home_(env.backupDir.parent_path().parent_path()),
      own_(varnosOwn(env)) {
  for (const auto& copy : MadeCopies::recorded()) madeCopies_.push_back(copy.lexically_normal());
}

void RestoreKeeper::planItem(const fs::path& item) {
  std::error_code error;
  const auto status = fs::symlink_status(item, error);
  // A FIFO, socket or device holds nothing to keep.
  if (error ||
      !(fs::is_regular_file(status) || fs::is_directory(status) || fs::is_symlink(status))) {
    return;
  }
  if (own_.holds(item)) return;
  kept_.push_back({item, std::nullopt, 0, false});
}

void RestoreKeeper::planFile(const fs::path& path, const std::optional<std::string>& restored) {
  if (!somethingAt(path)) {
    planCopiesBeside(path, {restored});
    return;
  }
  // Read through a link standing there (a dotfiles link): its bytes are what gets replaced.
  const auto now = bytesAt(path);
  if (restored && now == restored) {
    planCopiesBeside(path, {restored});
    return;
  }
  std::error_code error;
  const bool isLink = fs::is_symlink(fs::symlink_status(path, error));
  if (now && (restored || !isLink)) {
    kept_.push_back({path, now, permissionBitsAt(path), false});
  } else {
    // A link the restore takes away (its destination stays), or something that is no file.
    planItem(path);
  }
  planCopiesBeside(path, {restored, now});
}

void RestoreKeeper::planFolder(const BackedUpDir& record) {
  const fs::path root(record.path);
  std::error_code error;
  const auto status = fs::symlink_status(root, error);
  if (error || !fs::exists(status)) return;
  if (!record.existedBefore) {
    if (record.plainFileAtPath && fs::is_regular_file(status)) return;
    if (!fs::is_directory(status)) {
      planItem(root);
      return;
    }
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
      planItem(it->path());
    }
    return;
  }

  const auto added = itemsAddedSince(record);
  std::set<std::string> addedPaths;
  for (const auto& item : added) addedPaths.insert(item.relativePath);
  for (const auto& item : added) {
    // Only the topmost item added: a folder is kept with what it holds.
    bool underAdded = false;
    for (auto slash = item.relativePath.rfind('/'); slash != std::string::npos && !underAdded;
         slash = slash == 0 ? std::string::npos : item.relativePath.rfind('/', slash - 1)) {
      underAdded = addedPaths.contains(item.relativePath.substr(0, slash));
    }
    if (!underAdded) planItem(item.path);
  }

  // Recorded entries that stand otherwise now are replaced: what stands there is kept.
  for (const auto& entry : record.entries) {
    const auto destination = root / entry.relativePath;
    const auto now = fs::symlink_status(destination, error);
    if (error || !fs::exists(now)) continue;
    if (entry.symlinkTarget) {
      if (fs::is_symlink(now) &&
          fs::read_symlink(destination, error).string() == *entry.symlinkTarget) {
        continue;
      }
    } else if (entry.blobName) {
      if (fs::is_regular_file(now) &&
          bytesAt(destination) ==
              verifiedBlob(env_, entry.blobName, entry.sha256, destination.string())) {
        continue;
      }
    } else {
      continue;
    }
    planItem(destination);
  }
}

void RestoreKeeper::planMirror() {
  if (env_.skillsMirror.empty()) return;
  // What the library renders now, for folders the record does not name (an older version's).
  SelfWriteGuard guard;
  AgentSkillManager library(home_, guard);
  library.initialLoad();
  const MirrorRecord record(env_.skillsMirror);
  mirrorEdits_ = MirrorEdit::under(env_.skillsMirror, record,
                                   SkillsInjector::renderedDigests(library.skills()));
  for (const auto& edit : mirrorEdits_) {
    // Kept where the user made the change: the first covered folder whose link leads there.
    fs::path shownFolder = edit.folder;
    for (const auto& folder : env_.directories) {
      const fs::path link = folder / edit.name;
      std::error_code error;
      if (!fs::is_symlink(fs::symlink_status(link, error))) continue;
      fs::path destination = fs::read_symlink(link, error);
      if (destination.is_relative()) destination = link.parent_path() / destination;
      if (!error && destination.lexically_normal() == edit.folder.lexically_normal()) {
        shownFolder = link;
        break;
      }
    }
    for (const auto& path : edit.changed) {
      const auto source = edit.folder / path;
      kept_.push_back(
          {source, bytesAt(source), permissionBitsAt(source), false, shownFolder / path});
    }
    for (const auto& path : edit.added) {
      const auto source = edit.folder / path;
      kept_.push_back(
          {source, bytesAt(source), permissionBitsAt(source), false, shownFolder / path});
    }
    // What the mirror cannot carry (hidden entries, links, files over a skill's bounds) no
    // client reaches once the restore took the links away: it leaves the mirror for the kept
    // folder, moved (a large file takes no second room).
    for (const auto& [path, left] : edit.now.leftOut) {
      // What lies inside an item named goes with it.
      bool inside = false;
      for (auto slash = path.find('/'); slash != std::string::npos && !inside;
           slash = path.find('/', slash + 1)) {
        inside = edit.now.leftOut.contains(path.substr(0, slash));
      }
      if (inside) continue;
      kept_.push_back({edit.folder / path, std::nullopt, 0, true, shownFolder / path});
    }
  }
}

void RestoreKeeper::planCopiesBeside(const fs::path& file,
                                     const std::vector<std::optional<std::string>>& neededNoMore) {
  const std::string prefix = file.filename().string() + ".bak-";
  std::error_code error;
  for (fs::directory_iterator it(file.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    const auto copy = it->path();
    const std::string name = copy.filename().string();
    if (!name.starts_with(prefix)) continue;
    const auto moment = parseBackupStamp(std::string_view(name).substr(prefix.size()));
    if (!moment || *moment < snapshotTakenAt_) continue;
    // A copy the application did not make is the user's: never touched.
    const auto normal = fs::absolute(copy).lexically_normal();
    if (std::find(madeCopies_.begin(), madeCopies_.end(), normal) == madeCopies_.end()) continue;
    const auto bytes = bytesAt(copy);
    const bool needed =
        !bytes || std::none_of(neededNoMore.begin(), neededNoMore.end(),
                               [&bytes](const auto& other) { return other && *other == *bytes; });
    if (needed) {
      kept_.push_back({copy, std::nullopt, 0, true});
    } else {
      drops_.push_back(copy);
    }
  }
}

fs::path RestoreKeeper::destinationFor(const fs::path& root, const fs::path& source) const {
  const auto relative = source.lexically_normal().lexically_relative(home_.lexically_normal());
  if (relative.empty() || *relative.begin() == ".." || relative == ".") {
    return root / source.lexically_normal().relative_path();
  }
  return root / relative;
}

std::optional<fs::path> RestoreKeeper::keep() {
  const auto keptIn = keepPlanned();
  // The mirror's folders are taken as they stand: what of them was the user's is kept now, and a
  // render after the restore writes them over from the restored library instead of taking the
  // changes into it.
  if (!mirrorEdits_.empty()) {
    MirrorRecord record(env_.skillsMirror);
    for (const auto& edit : mirrorEdits_) {
      // Standing for no rendering, every file of it is written anew.
      MirrorRecord::Folder folder;
      folder.source = edit.written ? edit.written->source : std::string();
      folder.files = edit.now.digests();
      folder.stamps = edit.now.stamps;
      folder.leftOut = edit.now.leftOutStamps();
      for (const auto& [path, digest] : folder.files) folder.modes[path] = edit.now.modes.at(path);
      record.set(edit.name, std::move(folder));
    }
    record.save();
  }
  return keptIn;
}

std::optional<fs::path> RestoreKeeper::keepPlanned() {
  if (kept_.empty()) return std::nullopt;
  const auto base = env_.backupDir.parent_path() / "restore-kept";
  makePrivateFolder(base);
  const auto stamp = formatBackupStamp(std::chrono::system_clock::now());
  fs::path folder = base / stamp;
  for (int n = 2; somethingAt(folder); ++n) folder = base / (stamp + "-" + std::to_string(n));
  makePrivateFolder(folder);

  std::set<fs::path> done;
  for (const auto& item : kept_) {
    if (!done.insert(item.source.lexically_normal()).second) continue;
    const auto destination = destinationFor(folder, item.keptAs.value_or(item.source));
    if (somethingAt(destination)) continue;
    fs::create_directories(destination.parent_path());
    if (item.bytes) {
      writeFileAtomically(destination, *item.bytes, static_cast<fs::perms>(item.mode));
      continue;
    }
    std::error_code linkError;
    if (!item.move && item.keptAs && fs::is_symlink(fs::symlink_status(item.source, linkError))) {
      // A link the user put into the mirror: kept as the link it is.
      fs::copy_symlink(item.source, destination);
      continue;
    }
    std::error_code error;
    if (item.move) {
      fs::rename(item.source, destination, error);
      if (!error) continue;
    }
    fs::copy(item.source, destination,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    if (item.move) fs::remove_all(item.source);
  }
  return folder;
}

void RestoreKeeper::dropUnneeded() {
  for (const auto& copy : drops_) {
    std::error_code ignored;  // a copy that cannot be removed simply stays
    fs::remove_all(copy, ignored);
  }
}

}  // namespace varno::OnboardingSafety
