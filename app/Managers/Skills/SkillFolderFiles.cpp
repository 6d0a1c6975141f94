#include "Managers/Skills/SkillFolderFiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include "Managers/Onboarding/TreeWalk.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kPermissionBits = 0777;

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
  std::uintmax_t carried = 0;
  const auto leave = [&found](const TreeWalk::Item& item) {
    found.leftOut.push_back(item.relativePath);
    return TreeWalk::Next::skipInside;
  };
  const bool listed = TreeWalk::walk(folder, [&](const TreeWalk::Item& item) {
    if (item.relativePath == "SKILL.md") return TreeWalk::Next::goOn;
    // A hidden folder is named once for all it holds, which is never listed.
    if (!item.status) return leave(item);
    if ((!withHidden && SkillFolderFiles::isHiddenPath(item.path.filename().string())) ||
        fs::is_symlink(*item.status)) {
      return leave(item);
    }
    if (fs::is_directory(*item.status)) return TreeWalk::Next::goOn;
    if (!fs::is_regular_file(*item.status) || found.files.size() >= SkillFolderFiles::maxFiles) {
      return leave(item);
    }
    // Judged by its size first (from the walk's own status read): a file over the bounds is
    // never opened.
    const std::uintmax_t room =
        std::min(SkillFolderFiles::maxFileBytes, SkillFolderFiles::maxSkillBytes - carried);
    if (item.info.st_size < 0 || static_cast<std::uintmax_t>(item.info.st_size) > room) {
      return leave(item);
    }
    auto file = readBounded(item.path, room);
    if (!file) return leave(item);
    carried += file->bytes.size();
    found.files.push_back({item.relativePath, std::move(file->bytes), file->mode});
    return TreeWalk::Next::goOn;
  });
  if (!listed) return found;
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

bool SkillFolderFiles::applyMode(const fs::path& folder, const std::string& relativePath,
                                 unsigned mode) {
  const fs::path relative(relativePath);
  if (relative.empty() || relative.is_absolute()) return false;
  UniqueFd level(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  for (const auto& part : relative.parent_path()) {
    if (!level) return false;
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    level = UniqueFd(
        ::openat(level.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!level) return false;
  // Found, never opened for reading: a pipe or a device put there is neither waited on nor
  // woken.
  const UniqueFd file(
      ::openat(level.get(), relative.filename().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const unsigned wanted = mode & kPermissionBits;
  if ((static_cast<unsigned>(status.st_mode) & 07777) == wanted) return true;
  // The descriptor's own entry leads to the file it was opened on, whatever stands at the path
  // now (the way the C library changes a file's bits without following a link).
  const std::string self = "/proc/self/fd/" + std::to_string(file.get());
  return ::chmod(self.c_str(), static_cast<mode_t>(wanted)) == 0;
}

void SkillFolderFiles::writeFile(const fs::path& target, std::string_view bytes, unsigned mode) {
  // The bits a record gives are applied as a new file gets them, within the user's umask, and a
  // link standing at the target is replaced, never written through.
  writeFileAtomicallyAsNew(target, bytes, static_cast<fs::perms>(mode & kPermissionBits));
}

}  // namespace varno
