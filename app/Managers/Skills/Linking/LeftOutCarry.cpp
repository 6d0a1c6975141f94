#include "Managers/Skills/Linking/LeftOutCarry.hpp"

#include <unistd.h>

#include <chrono>
#include <set>
#include <system_error>

#include "VarnoControlPlane/BackupStamp.hpp"

namespace fs = std::filesystem;

namespace varno::LeftOutCarry {
namespace {

bool standsThere(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Makes every level from `top` down to `folder` a real folder where nothing stands (the folder
// holding `top` is there); false when something else stands in the way (a file, a link), which
// is never entered.
bool realFolders(const fs::path& top, const fs::path& folder) {
  fs::path level = top.parent_path();
  const auto relative = folder.lexically_relative(level);
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    level /= part;
    std::error_code error;
    const auto status = fs::symlink_status(level, error);
    if (fs::is_directory(status)) continue;
    if (fs::exists(status) || !fs::create_directory(level, error) || error) return false;
  }
  return true;
}

// A free place for `wanted`: itself, else beside it under a name of its own.
fs::path freePlace(const fs::path& wanted) {
  if (!standsThere(wanted)) return wanted;
  const std::string stamp = formatBackupStamp(std::chrono::system_clock::now());
  fs::path place = wanted.parent_path() / (wanted.filename().string() + ".kept-" + stamp);
  for (int n = 2; standsThere(place); ++n) {
    place = wanted.parent_path() /
            (wanted.filename().string() + ".kept-" + stamp + "-" + std::to_string(n));
  }
  return place;
}

// A copy of the item at `from` made at `to`: a link as the link it is, a file as a hard link
// where the file system allows one, else byte for byte; a folder with all it holds. What is no
// file, link or folder (a pipe) holds nothing to copy.
bool copyItem(const fs::path& from, const fs::path& to) {
  std::error_code error;
  const auto status = fs::symlink_status(from, error);
  if (error) return false;
  if (fs::is_symlink(status)) {
    fs::copy_symlink(from, to, error);
    return !error;
  }
  if (fs::is_regular_file(status)) {
    if (::link(from.c_str(), to.c_str()) == 0) return true;
    fs::copy_file(from, to, error);
    return !error;
  }
  if (fs::is_directory(status)) {
    fs::copy(from, to,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                 fs::copy_options::create_hard_links,
             error);
    if (!error) return true;
    std::error_code ignored;
    fs::remove_all(to, ignored);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) fs::remove_all(to, ignored);
    return !error;
  }
  return false;
}

bool moveItem(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (!error) return true;
  // Another file system: the copy first, and the item goes only once it is there whole.
  if (!copyItem(from, to)) return false;
  fs::remove_all(from, error);
  return true;
}

}  // namespace

std::vector<std::string> carry(const fs::path& mirrorFolder,
                               const std::map<std::string, MirrorFolderState::LeftOut>& leftOut,
                               const fs::path& entry, How how) {
  std::vector<std::string> stayed;
  std::set<std::string> carried;
  for (const auto& [path, left] : leftOut) {
    // An item inside one already carried went with it (the map is in path order, a folder
    // before what it holds).
    bool inside = false;
    for (auto slash = path.find('/'); slash != std::string::npos && !inside;
         slash = path.find('/', slash + 1)) {
      inside = carried.contains(path.substr(0, slash));
    }
    if (inside) continue;
    const fs::path to = entry / path;
    if (!realFolders(entry, to.parent_path())) {
      stayed.push_back(path);
      continue;
    }
    const fs::path from = mirrorFolder / path;
    const fs::path place = freePlace(to);
    const bool done = how == How::move ? moveItem(from, place) : copyItem(from, place);
    if (done) {
      carried.insert(path);
    } else {
      stayed.push_back(path);
    }
  }
  return stayed;
}

}  // namespace varno::LeftOutCarry
