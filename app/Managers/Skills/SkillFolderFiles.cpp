#include "Managers/Skills/SkillFolderFiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include "Managers/Onboarding/TreeWalk.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kPermissionBits = 0777;

// Whether the path lies inside a hidden folder, which is named once for all it holds.
bool insideHidden(const std::string& relativePath) {
  const auto slash = relativePath.rfind('/');
  return slash != std::string::npos &&
         SkillFolderFiles::isHiddenPath(relativePath.substr(0, slash));
}

struct ReadFile {
  std::string bytes;
  unsigned mode = SkillAsset::defaultMode;
};

// The file's bytes and permission bits, when it is still a regular file of at most `limit`
// bytes: its size is judged before a byte is read, and the read stops one byte past the limit
// (a file that grew meanwhile). Nothing follows a link or waits on a pipe put in its place.
std::optional<ReadFile> readBounded(const fs::path& path, std::uintmax_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct FdClose {
    int fd;
    ~FdClose() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > limit) {
    return std::nullopt;
  }
  ReadFile file;
  file.mode = static_cast<unsigned>(status.st_mode) & kPermissionBits;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    file.bytes.append(buffer, static_cast<std::size_t>(count));
    if (file.bytes.size() > limit) return std::nullopt;
  }
  return file;
}

SkillFolderFiles readFolder(const fs::path& folder, bool withHidden) {
  SkillFolderFiles found;
  const auto items = TreeWalk::items(folder);
  if (!items) return found;
  std::uintmax_t carried = 0;
  for (const auto& item : *items) {
    if (item.relativePath == "SKILL.md") continue;
    if (!withHidden && insideHidden(item.relativePath)) continue;
    if (!item.status) {
      found.leftOut.push_back(item.relativePath);
      continue;
    }
    if ((!withHidden && SkillFolderFiles::isHiddenPath(item.relativePath)) ||
        fs::is_symlink(*item.status)) {
      found.leftOut.push_back(item.relativePath);
      continue;
    }
    if (fs::is_directory(*item.status)) continue;
    if (!fs::is_regular_file(*item.status) || found.files.size() >= SkillFolderFiles::maxFiles) {
      found.leftOut.push_back(item.relativePath);
      continue;
    }
    // Judged by its size first (from the walk's own status read): a file over the bounds is
    // never opened.
    const std::uintmax_t room =
        std::min(SkillFolderFiles::maxFileBytes, SkillFolderFiles::maxSkillBytes - carried);
    if (item.info.st_size < 0 || static_cast<std::uintmax_t>(item.info.st_size) > room) {
      found.leftOut.push_back(item.relativePath);
      continue;
    }
    auto file = readBounded(item.path, room);
    if (!file) {
      found.leftOut.push_back(item.relativePath);
      continue;
    }
    carried += file->bytes.size();
    found.files.push_back({item.relativePath, std::move(file->bytes), file->mode});
  }
  std::sort(found.files.begin(), found.files.end(),
            [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
  std::sort(found.leftOut.begin(), found.leftOut.end());
  return found;
}

}  // namespace

bool SkillFolderFiles::isHiddenPath(const std::string& relativePath) {
  std::size_t start = 0;
  for (;;) {
    if (relativePath.compare(start, 1, ".") == 0) return true;
    const auto slash = relativePath.find('/', start);
    if (slash == std::string::npos) return false;
    start = slash + 1;
  }
}

SkillFolderFiles SkillFolderFiles::read(const fs::path& folder) {
  return readFolder(folder, false);
}

SkillFolderFiles SkillFolderFiles::readWithHidden(const fs::path& folder) {
  return readFolder(folder, true);
}

bool SkillFolderFiles::applyMode(const fs::path& target, unsigned mode) {
  struct stat status {};
  if (::lstat(target.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const unsigned wanted = mode & kPermissionBits;
  if ((static_cast<unsigned>(status.st_mode) & 07777) == wanted) return true;
  return ::chmod(target.c_str(), static_cast<mode_t>(wanted)) == 0;
}

void SkillFolderFiles::writeFile(const fs::path& target, std::string_view bytes, unsigned mode) {
  // The bits a record gives are applied as a new file gets them, within the user's umask, and a
  // link standing at the target is replaced, never written through.
  writeFileAtomicallyAsNew(target, bytes, static_cast<fs::perms>(mode & kPermissionBits));
}

}  // namespace varno
