/*
 * Lists, reads, replaces and removes the entries of one folder through an open descriptor, so a
 * later rename or swap of its path does not change which folder is worked on. `open` walks down
 * from the root one component at a time, and the other methods hand the descriptor it ends with to
 * the *at calls. Those taking a name check it first, since O_NOFOLLOW guards only the last
 * component and a slash would bring link-following back. `path_` serves the error messages here,
 * not the file access.
 */
#include "QuorlMCPStore/Files/NoFollowFolder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace varno {

namespace fs = std::filesystem;

namespace {

// Takes the error as a value, so nothing done while the message is built can change the reason
// reported.
FileError noFollowFolderError(const std::string& verb, const fs::path& path, int error) {
  return FileError("Couldn't " + verb + " " + path.string() + ": " + std::strerror(error));
}

std::chrono::system_clock::time_point modifiedOf(const struct stat& status) {
  const auto since = std::chrono::seconds(status.st_mtim.tv_sec) +
                     std::chrono::nanoseconds(status.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

// Can answer `link` only for a mode from a stat with AT_SYMLINK_NOFOLLOW; a following stat gives
// the mode of the link's end.
NoFollowFolder::Kind kindOf(mode_t mode) {
  if (S_ISLNK(mode)) return NoFollowFolder::Kind::link;
  if (S_ISREG(mode)) return NoFollowFolder::Kind::file;
  if (S_ISDIR(mode)) return NoFollowFolder::Kind::folder;
  return NoFollowFolder::Kind::other;
}

// A name for a write's temporary that the store's watchers and listings treat as one.
std::string temporaryNameFor(const std::string& name) {
  // The pid tells running processes apart and the counter the writes within one; the salt, drawn
  // once per process, covers equal pids, as on two machines sharing the folder.
  static std::atomic<unsigned long long> counter{0};
  static const unsigned long long salt = std::random_device{}();
  return "." + name + ".tmp-varno-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + "-" + std::to_string(salt & 0xFFFFFFFFu);
}

// "8 MiB", "512 KiB" or "1000 bytes".
std::string byteSizeText(std::size_t bytes) {
  // Picks the largest unit that divides evenly: 524288 gives "512 KiB", but 1536 stays "1536
  // bytes".
  if (bytes > 0 && bytes % (1024 * 1024) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes > 0 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// Only a plain name of this folder: no separators, no "." or "..".
void requireEntryName(const std::string& name, const fs::path& folder) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    throw FileError("Couldn't use \"" + name + "\" in " + folder.string() + ": not a file name");
  }
}

}  // namespace

std::optional<NoFollowFolder> NoFollowFolder::open(const fs::path& root, const fs::path& relative,
                                                   bool create) {
  if (create) {
    std::error_code error;
    fs::create_directories(root, error);
    if (error) throw FileError("Couldn't create " + root.string() + ": " + error.message());
  }
  UniqueFd current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current) {
    if (errno == ENOENT && !create) return std::nullopt;
    throw noFollowFolderError("open", root, errno);
  }
  fs::path path = root;
  for (const auto& part : relative) {
    const std::string name = part.string();
    // A trailing slash yields an empty last part: "a/b/" is walked as "a", "b", "".
    if (name.empty() || name == ".") continue;
    path /= name;
    // Refused even where it would stay below the root: "a/../b" throws too.
    if (name == "..") throw FileError("Couldn't open " + path.string() + ": leaves its folder");
    int fd = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      // EEXIST means another process made the entry since the failed open. The second open then
      // decides whether it is a folder, still without following a link.
      if (::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
        throw noFollowFolderError("create", path, errno);
      }
      fd = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      // Kept now because the fstatat below may overwrite errno.
      const int error = errno;
      if (error == ENOENT && !create) return std::nullopt;
      struct stat status {};
      // O_NOFOLLOW on a link fails with ELOOP, O_DIRECTORY with ENOTDIR: tell which it was.
      if ((error == ELOOP || error == ENOTDIR) &&
          ::fstatat(current.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(status.st_mode)) {
        throw LinkFound("Couldn't use " + path.string() +
                        ": it is a link, and links in this folder are never followed");
      }
      throw noFollowFolderError("open", path, error);
    }
    // The parent's descriptor is closed only here, once the child opened relative to it is held.
    current = UniqueFd(fd);
  }
  return NoFollowFolder(std::move(current), std::move(path));
}

std::vector<NoFollowFolder::Entry> NoFollowFolder::entries() const {
  // The listing gets its own descriptor: closedir closes the one it was given.
  const int listed = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) throw noFollowFolderError("read", path_, errno);
  DIR* dir = ::fdopendir(listed);
  if (dir == nullptr) {
    const int error = errno;
    ::close(listed);
    throw noFollowFolderError("read", path_, error);
  }
  std::vector<Entry> result;
  // A null from readdir means either the end or a failure, and only errno tells which, so it is
  // cleared before each call; the fstatat in the loop may have set it.
  errno = 0;
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    Entry entry{name};
    struct stat status {};
    // An entry that vanishes before its stat stays in the list as `other` with the earliest time.
    if (::fstatat(fd_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.kind = kindOf(status.st_mode);
      entry.modified = modifiedOf(status);
    }
    result.push_back(std::move(entry));
    errno = 0;
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) throw noFollowFolderError("read", path_, error);
  return result;
}

std::optional<std::string> NoFollowFolder::read(const std::string& name, std::size_t limit) const {
  requireEntryName(name, path_);
  const fs::path path = path_ / name;
  const auto tooLarge = [&] {
    return TooLarge("Couldn't read " + path.string() + ": larger than " + byteSizeText(limit));
  };
  // Non-blocking, so a FIFO in a file's place cannot stall the open.
  UniqueFd fd(::openat(fd_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT || errno == ELOOP) return std::nullopt;
    throw noFollowFolderError("read", path, errno);
  }
  struct stat status {};
  // Checks the file already opened, not its name, so type and size belong to what is read below.
  if (::fstat(fd.get(), &status) != 0) throw noFollowFolderError("read", path, errno);
  if (!S_ISREG(status.st_mode))
    throw NotAFile("Couldn't read " + path.string() + ": not a regular file");
  if (static_cast<std::size_t>(status.st_size) > limit) throw tooLarge();
  // One byte past the limit at most: a file that grows while it is read is still held to it.
  const std::size_t most = limit + 1;
  // The spare byte lets a file of unchanged size reach its end without growing the buffer: 100
  // bytes get room for 101, one read returns 100 and the next 0.
  std::string content(std::min(static_cast<std::size_t>(status.st_size) + 1, most), '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == content.size()) {
      // A buffer full at `most` holds one byte more than the limit, which is proof enough; the
      // check after the loop throws.
      if (content.size() == most) break;
      content.resize(std::min(content.size() * 2, most));
    }
    const ssize_t count = ::read(fd.get(), content.data() + used, content.size() - used);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw noFollowFolderError("read", path, errno);
    }
    if (count == 0) break;
    used += static_cast<std::size_t>(count);
  }
  if (used > limit) throw tooLarge();
  content.resize(used);
  return content;
}

void NoFollowFolder::replace(const std::string& name, std::string_view data, mode_t mode) const {
  requireEntryName(name, path_);
  const fs::path path = path_ / name;
  const std::string temporary = temporaryNameFor(name);
  // O_EXCL makes an existing entry of that name an error, so no other writer's temporary is
  // reused.
  UniqueFd fd(::openat(fd_.get(), temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) throw noFollowFolderError("write", path, errno);
  auto fail = [&](int error) {
    // `error` was copied by the caller's argument, so the close and unlink cannot disturb it.
    fd.reset();
    ::unlinkat(fd_.get(), temporary.c_str(), 0);
    throw noFollowFolderError("write", path, error);
  };
  if (!writeAll(fd.get(), data)) fail(errno);
  // Some file systems report a failed write only at close, so this comes before the rename, while
  // the old entry still stands. Releasing first keeps `fd` from closing the same number twice.
  if (::close(fd.release()) != 0) fail(errno);
  // A rename replaces the entry itself: a link in the way goes, its end stays untouched.
  if (::renameat(fd_.get(), temporary.c_str(), fd_.get(), name.c_str()) != 0) fail(errno);
}

void NoFollowFolder::remove(const std::string& name) const {
  requireEntryName(name, path_);
  // Without AT_REMOVEDIR a folder is not removed but ends in the FileError.
  if (::unlinkat(fd_.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
    throw noFollowFolderError("remove", path_ / name, errno);
  }
}

namespace {

// Works on the descriptor, so the bits read and the bits changed belong to the same file.
void restrictOpened(int fd, const fs::path& path) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw noFollowFolderError("read", path, errno);
  // Skipping the chmod spares a needless change time, and a failure where the caller does not own
  // an already private file.
  if ((status.st_mode & 077) == 0) return;
  // Clears the group and other bits and keeps the rest: 0755 becomes 0700 and 0644 becomes 0600.
  if (::fchmod(fd, status.st_mode & 07700) != 0) {
    throw noFollowFolderError("change the permissions of", path, errno);
  }
}

}  // namespace

void NoFollowFolder::restrictToOwner() const { restrictOpened(fd_.get(), path_); }

void NoFollowFolder::restrictToOwner(const std::string& name) const {
  requireEntryName(name, path_);
  // Non-blocking and no link followed: only a regular file of this folder is touched.
  UniqueFd fd(::openat(fd_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT || errno == ELOOP) return;
    throw noFollowFolderError("open", path_ / name, errno);
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) throw noFollowFolderError("read", path_ / name, errno);
  if (!S_ISREG(status.st_mode)) return;
  restrictOpened(fd.get(), path_ / name);
}

}  // namespace varno
