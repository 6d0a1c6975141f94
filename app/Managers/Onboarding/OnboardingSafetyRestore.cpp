#include <algorithm>
#include <set>

#include "Managers/Home/XdgAutostartLoginItem.hpp"
#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "Managers/Onboarding/RestoreKeeper.hpp"
#include "Managers/Onboarding/TreeWalk.hpp"
#include "Managers/Skills/SkillEntry.hpp"
#include "Managers/Support/SomethingAt.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "VarnoControlPlane/Sha256.hpp"

namespace varno::OnboardingSafety {
namespace {

namespace fs = std::filesystem;

// Whether a path from the manifest stays inside the folder it is taken against: relative, and
// no component is "..". A manifest edited by hand must not lead a restore elsewhere.
bool staysInside(std::string_view relative) {
  const fs::path path(relative);
  if (relative.empty() || path.is_absolute()) return false;
  for (const auto& part : path) {
    if (part == "..") return false;
  }
  return true;
}

// Writes the bytes (through a link standing at the path, which stays), sets the recorded
// permission bits, then reads the path back: its bytes must hash as recorded.
// Where writing through `path` lands: the file at the end of its chain of links (a dotfiles
// link stays a link), or the path itself.
fs::path linkDestination(fs::path path) {
  std::error_code error;
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, error)); ++hops) {
    const auto target = fs::read_symlink(path, error);
    if (error) break;
    path = (target.is_absolute() ? target : path.parent_path() / target).lexically_normal();
  }
  return path;
}

void writeVerified(const fs::path& path, std::string_view bytes,
                   const std::optional<std::string>& sha256, std::optional<unsigned> mode) {
  const auto destination = linkDestination(path);
  if (destination.has_parent_path()) fs::create_directories(destination.parent_path());
  // Only the permission bits of a recorded mode are applied, as a new file gets them (within
  // the user's umask): a hand-edited manifest must not make a client file set-user-id or
  // world-writable.
  if (mode) {
    writeFileAtomicallyAsNew(destination, bytes, static_cast<fs::perms>(*mode & 0777u));
  } else {
    writeFileAtomically(destination, bytes);
  }
  if (!sha256 || sha256Hex(readFile(path)) != *sha256) {
    throw OnboardingSafetyError::verifyMismatch(path.string());
  }
}

// Every path the manifest names must be one the capture could have written: a client file or
// rules file of the covered set, a covered folder, and in a folder a relative path without ".."
// that lies below no recorded link (writing there would land wherever the link leads).
void requireCovered(const OnboardingBackupManifest& manifest, const SafetyEnv& env) {
  std::set<std::string> files;
  for (const auto& profile : env.profiles) {
    for (const auto& path : profile.configPaths) files.insert(path.string());
  }
  for (const auto& path : env.ruleFiles) files.insert(path.string());
  std::set<std::string> folders;
  for (const auto& folder : env.directories) folders.insert(folder.string());

  for (const auto& file : manifest.files) {
    if (!files.contains(file.path)) throw OnboardingSafetyError::pathNotCovered(file.path);
  }
  for (const auto& dir : manifest.dirs) {
    if (!folders.contains(dir.path)) throw OnboardingSafetyError::pathNotCovered(dir.path);
    std::vector<std::string> links;
    for (const auto& entry : dir.entries) {
      if (entry.symlinkTarget) links.push_back(entry.relativePath + "/");
    }
    for (const auto& entry : dir.entries) {
      const auto shown = dir.path + "/" + entry.relativePath;
      const bool belowLink = std::any_of(links.begin(), links.end(), [&](const auto& link) {
        return entry.relativePath.starts_with(link);
      });
      if (!staysInside(entry.relativePath) || belowLink) {
        throw OnboardingSafetyError::pathNotCovered(shown);
      }
    }
  }
}

// Makes the folders between `root` and `destination` real folders: a link standing there now
// (the capture recorded none, or the entry would have been refused) is taken away rather than
// written through.
void makeRealParentFolders(const fs::path& root, const fs::path& destination) {
  fs::path current = root;
  const auto relative = destination.parent_path().lexically_relative(root);
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    current /= part;
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(current, error))) fs::remove(current);
  }
  fs::create_directories(destination.parent_path());
}

OnboardingBackupManifest readManifest(const SafetyEnv& env) {
  std::optional<OnboardingBackupManifest> manifest;
  try {
    manifest = OnboardingBackupManifest::parse(readFile(env.backupDir / "manifest.json"));
  } catch (const FileError&) {
  }
  if (!manifest) throw OnboardingSafetyError::manifestUnreadable();
  return *manifest;
}

void verifyAll(const OnboardingBackupManifest& manifest, const SafetyEnv& env) {
  for (const auto& file : manifest.files) {
    if (file.existedBefore) verifiedBlob(env, file.blobName, file.sha256, file.path);
  }
  if (manifest.routerConfigExistedBefore) {
    verifiedBlob(env, std::string("router_config.snapshot.json"), manifest.routerConfigSha256,
                 env.routerConfigURL.string());
  }
  for (const auto& dir : manifest.dirs) {
    if (!dir.existedBefore) continue;
    for (const auto& entry : dir.entries) {
      const auto shown = dir.path + "/" + entry.relativePath;
      if (!staysInside(entry.relativePath)) throw OnboardingSafetyError::verifyMismatch(shown);
      if (!entry.symlinkTarget) verifiedBlob(env, entry.blobName, entry.sha256, shown);
    }
  }
}

// The first component of a "/"-separated relative path.
std::string topName(const std::string& relative) { return relative.substr(0, relative.find('/')); }

// The record without what the application put into the folder before the snapshot was taken
// (the skills sync may link the clients' folders before onboarding starts): each item the
// snapshot holds is judged by the one rule (varnosOwn) as it stood then. A folder that held
// nothing else is one the application made: it counts as missing at capture, so the restore
// takes it away. The user's own entries, and an empty folder, stay recorded.
BackedUpDir withoutApplicationsEntries(const BackedUpDir& record, const SafetyEnv& env) {
  if (!record.existedBefore || env.skillsMirror.empty()) return record;
  const fs::path root(record.path);
  SkillEntry captured;
  captured.kind = SkillEntry::Kind::folder;
  for (const auto& entry : record.entries) {
    const fs::path relative(entry.relativePath);
    SkillEntry* node = &captured;
    for (auto part = relative.begin(); std::next(part) != relative.end(); ++part) {
      node = &node->child(part->string(), SkillEntry::Kind::folder);
    }
    auto& item = node->child(relative.filename().string(), SkillEntry::Kind::other);
    if (entry.symlinkTarget) {
      item.kind = SkillEntry::Kind::link;
      item.linkDestination = *entry.symlinkTarget;
    } else if (entry.blobName) {
      item.kind = SkillEntry::Kind::file;
      item.bytes = [&env, entry, shown = record.path + "/" + entry.relativePath] {
        return std::optional<std::string>(verifiedBlob(env, entry.blobName, entry.sha256, shown));
      };
    }
  }
  const auto own = varnosOwn(env);
  std::set<std::string> applications;  // top-level names
  for (const auto& item : captured.children) {
    if (own.holds(root / item.name, item)) applications.insert(item.name);
  }
  if (applications.empty()) return record;

  BackedUpDir users = record;
  users.entries.clear();
  for (const auto& entry : record.entries) {
    if (!applications.contains(topName(entry.relativePath))) users.entries.push_back(entry);
  }
  if (users.entries.empty() && users.unrecorded.empty()) users.existedBefore = false;
  return users;
}

}  // namespace

std::string verifiedBlob(const SafetyEnv& env, const std::optional<std::string>& blobName,
                         const std::optional<std::string>& sha256, const std::string& shownPath) {
  if (!blobName || !sha256 || !staysInside(*blobName)) {
    throw OnboardingSafetyError::verifyMismatch(shownPath);
  }
  std::string bytes;
  try {
    bytes = readFile(env.backupDir / *blobName);
  } catch (const FileError&) {
    throw OnboardingSafetyError::verifyMismatch(shownPath);
  }
  if (sha256Hex(bytes) != *sha256) throw OnboardingSafetyError::verifyMismatch(shownPath);
  return bytes;
}

RestoreReport restore(const SafetyEnv& env) {
  const auto manifest = readManifest(env);
  requireCovered(manifest, env);
  verifyAll(manifest, env);

  std::vector<BackedUpDir> folders;
  for (const auto& dir : manifest.dirs) folders.push_back(withoutApplicationsEntries(dir, env));

  // Nothing the user had since is lost: what is about to be replaced or removed is kept first.
  RestoreKeeper keeper(env, manifest.createdAt);
  for (const auto& file : manifest.files) {
    std::optional<std::string> restored;
    if (file.existedBefore) restored = verifiedBlob(env, file.blobName, file.sha256, file.path);
    keeper.planFile(file.path, restored);
  }
  std::optional<std::string> restoredConfig;
  if (manifest.routerConfigExistedBefore) {
    restoredConfig = verifiedBlob(env, std::string("router_config.snapshot.json"),
                                  manifest.routerConfigSha256, env.routerConfigURL.string());
  }
  keeper.planFile(env.routerConfigURL, restoredConfig);
  for (const auto& folder : folders) keeper.planFolder(folder);
  keeper.planMirror();
  RestoreReport report;
  report.keptIn = keeper.keep();

  for (const auto& file : manifest.files) {
    const fs::path path(file.path);
    if (file.existedBefore) {
      writeVerified(path, verifiedBlob(env, file.blobName, file.sha256, file.path), file.sha256,
                    file.mode);
    } else if (somethingAt(path)) {
      fs::remove(path);
    }
  }

  if (manifest.routerConfigExistedBefore) {
    writeVerified(env.routerConfigURL,
                  verifiedBlob(env, std::string("router_config.snapshot.json"),
                               manifest.routerConfigSha256, env.routerConfigURL.string()),
                  manifest.routerConfigSha256, std::nullopt);
  } else if (somethingAt(env.routerConfigURL)) {
    fs::remove(env.routerConfigURL);
  }

  for (const auto& folder : folders) restoreDirectory(folder, env);
  keeper.dropUnneeded();
  repairSymlinks(env);
  // The login item comes only with onboarding's consent: with none at capture, the entry there
  // now is the application's own. One the user had then is theirs and stays as it is.
  if (manifest.loginItemExistedBefore == false && !env.loginItemFile.empty()) {
    XdgAutostartLoginItem({}, env.loginItemFile).unregisterItem();
    // The folders made only to hold it go with it; one holding anything else stays.
    std::error_code notEmpty;
    if (fs::remove(env.loginItemFile.parent_path(), notEmpty)) {
      fs::remove(env.loginItemFile.parent_path().parent_path(), notEmpty);
    }
  }
  return report;
}

void restoreDirectory(const BackedUpDir& record, const SafetyEnv& env) {
  const fs::path root(record.path);
  std::error_code error;
  const auto now = fs::symlink_status(root, error);
  if (!record.existedBefore) {
    // A plain file that stood at the folder's path was never copied: it stays.
    if (record.plainFileAtPath && fs::is_regular_file(now)) return;
    if (fs::exists(now)) fs::remove_all(root);
    return;
  }

  if (somethingAt(root)) {
    for (const auto& item : itemsAddedSince(record)) {
      if (somethingAt(item.path)) fs::remove_all(item.path);
    }
  } else {
    fs::create_directories(root);
  }

  for (const auto& entry : record.entries) {
    const auto destination = root / entry.relativePath;
    makeRealParentFolders(root, destination);
    if (entry.symlinkTarget) {
      if (somethingAt(destination)) fs::remove_all(destination);
      fs::create_symlink(*entry.symlinkTarget, destination);
    } else if (entry.blobName) {
      const auto bytes =
          verifiedBlob(env, entry.blobName, entry.sha256, record.path + "/" + entry.relativePath);
      // The bytes never go through a link standing there now; its target is left alone.
      if (fs::is_symlink(fs::symlink_status(destination, error))) fs::remove(destination);
      writeVerified(destination, bytes, entry.sha256, entry.mode);
    }
  }
}

}  // namespace varno::OnboardingSafety
