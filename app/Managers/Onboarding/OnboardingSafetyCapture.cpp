#include <algorithm>
#include <chrono>
#include <set>

#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "Managers/Onboarding/TreeWalk.hpp"
#include "Managers/Support/SomethingAt.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/Sha256.hpp"

namespace varno::OnboardingSafety {
namespace {

namespace fs = std::filesystem;

constexpr auto privateFile = fs::perms::owner_read | fs::perms::owner_write;

// A folder of the snapshot, created when missing and kept private to the user.
void makePrivateFolder(const fs::path& folder) {
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

void writeBlob(const fs::path& file, std::string_view bytes) {
  writeFileAtomically(file, bytes, privateFile);
  // An earlier, interrupted capture may have left the file with other bits.
  fs::permissions(file, privateFile, fs::perm_options::replace);
}

unsigned permissionBits(const fs::file_status& status) {
  return static_cast<unsigned>(status.permissions() & fs::perms::mask);
}

}  // namespace

void capture(const SafetyEnv& env) {
  if (backupExists(env)) return;
  makePrivateFolder(env.backupDir);
  makePrivateFolder(env.backupDir / "originals");

  OnboardingBackupManifest manifest;
  std::vector<fs::path> listed;
  for (const auto& profile : env.profiles) {
    listed.insert(listed.end(), profile.configPaths.begin(), profile.configPaths.end());
  }
  listed.insert(listed.end(), env.ruleFiles.begin(), env.ruleFiles.end());

  std::set<std::string> handled;
  std::size_t copied = 0;
  for (const auto& path : listed) {
    if (!handled.insert(path.string()).second) continue;
    std::error_code error;
    // Followed through links: a client file kept in a dotfiles repository is captured as the
    // bytes its link leads to, and a dangling link counts as missing.
    const auto status = fs::status(path, error);
    if (error || !fs::exists(status)) {
      manifest.files.push_back({path.string(), false, std::nullopt, std::nullopt, std::nullopt});
      continue;
    }
    std::string bytes;
    try {
      bytes = readFile(path);
    } catch (const FileError&) {
      // One file that cannot be read whole (a folder or FIFO in its place, one past the read
      // limit) must not stop onboarding for good: the manifest names it and leaves it out, the
      // scan shows its client as unreadable, and a client that is never wired needs nothing put
      // back.
      manifest.unrecordedFiles.push_back(path.string());
      continue;
    }
    const auto blob = "originals/" + std::to_string(copied++) + ".blob";
    writeBlob(env.backupDir / blob, bytes);
    manifest.files.push_back({path.string(), true, blob, sha256Hex(bytes), permissionBits(status)});
  }

  for (std::size_t i = 0; i < env.directories.size(); ++i) {
    manifest.dirs.push_back(captureDirectory(env.directories[i], i, env));
  }

  std::error_code missing;
  if (fs::exists(env.routerConfigURL, missing)) {
    const auto bytes = readFile(env.routerConfigURL);
    writeBlob(env.backupDir / "router_config.snapshot.json", bytes);
    manifest.routerConfigExistedBefore = true;
    manifest.routerConfigSha256 = sha256Hex(bytes);
  } else {
    writeBlob(env.backupDir / "router_config.absent", "");
  }

  if (!env.loginItemFile.empty()) manifest.loginItemExistedBefore = somethingAt(env.loginItemFile);

  manifest.createdAt =
      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  writeBlob(env.backupDir / "manifest.json", manifest.json());
}

BackedUpDir captureDirectory(const fs::path& folder, std::size_t index, const SafetyEnv& env) {
  BackedUpDir record{folder.string(), false, {}, {}, false};
  std::error_code error;
  const auto status = fs::status(folder, error);
  if (error || !fs::is_directory(status)) {
    record.plainFileAtPath = !error && fs::exists(status);
    return record;
  }
  record.existedBefore = true;
  const auto items = TreeWalk::items(folder);
  if (!items) return record;

  const auto blobFolder = "dirs/" + std::to_string(index);
  std::size_t copied = 0;
  for (const auto& item : *items) {
    if (!item.status) continue;
    if (fs::is_symlink(*item.status)) {
      std::error_code unreadable;
      const auto target = fs::read_symlink(item.path, unreadable);
      if (unreadable) continue;
      record.entries.push_back(
          {item.relativePath, std::nullopt, std::nullopt, target.string(), std::nullopt});
    } else if (fs::is_regular_file(*item.status)) {
      std::string bytes;
      try {
        bytes = readFile(item.path);
      } catch (const FileError&) {
        // Spared by a restore rather than taken for something added since.
        record.unrecorded.push_back(item.relativePath);
        continue;
      }
      if (copied == 0) {
        makePrivateFolder(env.backupDir / "dirs");
        makePrivateFolder(env.backupDir / blobFolder);
      }
      const auto blob = blobFolder + "/" + std::to_string(copied++) + ".blob";
      writeBlob(env.backupDir / blob, bytes);
      record.entries.push_back(
          {item.relativePath, blob, sha256Hex(bytes), std::nullopt, permissionBits(*item.status)});
    }
  }
  std::stable_sort(record.entries.begin(), record.entries.end(),
                   [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
  std::sort(record.unrecorded.begin(), record.unrecorded.end());
  return record;
}

}  // namespace varno::OnboardingSafety
