#include "QuorlMCPStore/Files/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Files/StampedFileCache.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

constexpr std::string_view kTempMarker = ".tmp-varno-";

std::string uniqueSuffix() {
  static std::atomic<unsigned long long> counter{0};
  // The counter keeps names apart within the process, and a salt drawn once keeps them apart
  // from another process that has the same pid (another pid namespace on a shared folder).
  // Drawn once per process rather than per thread: requests run on short-lived threads, and
  // seeding a generator for each of them added to every write.
  static const unsigned long long salt = std::random_device{}();
  return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
         std::to_string(salt & 0xFFFFFFFFu);
}

std::string describe(const std::filesystem::path& path, int error) {
  return "Couldn't write " + path.string() + ": " + std::strerror(error);
}

// The path a chain of symbolic links ends at (a link whose end does not exist yet leads to
// where that file will be); `path` itself when it is no link.
std::filesystem::path linkTarget(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error))) {
      return current;
    }
    const std::filesystem::path next = std::filesystem::read_symlink(current, error);
    if (error) return current;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current;  // a loop: the rename below replaces the link itself rather than spin
}

// readAll for a regular file whose size is known: one read of the whole file and its end in the
// common case, more only when the file grew meanwhile. Returns 0 or the errno of a failure.
// "64 MiB", "512 KiB", "100 bytes".
std::string sizeText(long long bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

int readSized(int fd, off_t expectedSize, std::string& out) {
  // Beyond any file worth reading in one go, the size is no guide.
  if (expectedSize < 0 || expectedSize >= (off_t{1} << 30)) return readAll(fd, out);
  // One byte more than expected, so a short read tells the end without a second call.
  const std::size_t wanted = static_cast<std::size_t>(expectedSize) + 1;
  const std::size_t start = out.size();
  out.resize(start + wanted);
  ssize_t count = 0;
  do {
    count = ::read(fd, out.data() + start, wanted);
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    out.resize(start);
    return errno;
  }
  out.resize(start + static_cast<std::size_t>(count));
  if (static_cast<std::size_t>(count) < wanted) return 0;
  return readAll(fd, out);
}

}  // namespace

namespace {

// Both writers: with `keepStandingMode`, a regular file standing at the target keeps its bits.
void replaceWhole(const std::filesystem::path& requested, std::string_view data,
                  std::optional<std::filesystem::perms> newFileMode, AtLink atLink,
                  bool keepStandingMode) {
  // Written through, the file a link leads to (into the user's dotfiles, say) is replaced and
  // the link stays; else the link is what the rename replaces.
  const std::filesystem::path target =
      atLink == AtLink::writeThrough ? linkTarget(requested) : requested;
  const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string tempName = ".";
  tempName += target.filename().string();
  tempName += kTempMarker;
  tempName += uniqueSuffix();
  const auto tempPath = folder / tempName;

  mode_t mode = newFileMode ? static_cast<mode_t>(*newFileMode) : 0644;
  bool keepExactMode = false;
  struct stat existing {};
  // A link left at the end of the chain is a loop, which the rename replaces.
  if (::lstat(target.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
    // Only a regular file may be replaced through a link: renaming over a device, FIFO, socket
    // or folder the link leads to (say /dev/zero, written as root) would put our bytes in its
    // place for every other program on the machine.
    if (target != requested && !S_ISREG(existing.st_mode)) {
      throw FileError("Couldn't write " + requested.string() + ": the link leads to " +
                      target.string() + ", which is not a regular file");
    }
    if (keepStandingMode) {
      mode = existing.st_mode & 07777;
      keepExactMode = true;
    }
  }

  UniqueFd fd(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd) throw FileError(describe(target, errno));

  auto fail = [&](int error) {
    fd.reset();
    ::unlink(tempPath.c_str());
    throw FileError(describe(target, error));
  };
  if (!writeAll(fd.get(), data)) fail(errno);
  if (keepExactMode && ::fchmod(fd.get(), mode) != 0) fail(errno);
  if (::close(fd.release()) != 0) fail(errno);
  if (::rename(tempPath.c_str(), target.c_str()) != 0) fail(errno);
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& target, std::string_view data,
                         std::optional<std::filesystem::perms> newFileMode, AtLink atLink) {
  replaceWhole(target, data, newFileMode, atLink, true);
}

void writeFileAtomicallyAsNew(const std::filesystem::path& target, std::string_view data,
                              std::filesystem::perms mode) {
  replaceWhole(target, data, mode, AtLink::replace, false);
}

namespace {

std::atomic<unsigned long long> diskSyncs{0};

void syncOpened(const std::filesystem::path& path, int flags) {
  diskSyncs.fetch_add(1, std::memory_order_relaxed);
  UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) throw FileError("Couldn't sync " + path.string() + ": " + std::strerror(errno));
  int result = 0;
  do {
    result = ::fsync(fd.get());
  } while (result != 0 && errno == EINTR);
  // A file system that cannot sync a folder (EINVAL) keeps nothing less for it.
  if (result != 0 && !(errno == EINVAL && (flags & O_DIRECTORY))) {
    throw FileError("Couldn't sync " + path.string() + ": " + std::strerror(errno));
  }
}

}  // namespace

void syncFolderToDisk(const std::filesystem::path& folder) {
  syncOpened(folder.empty() ? std::filesystem::path(".") : folder, O_RDONLY | O_DIRECTORY);
}

void syncToDisk(const std::filesystem::path& file) {
  syncOpened(file, O_RDONLY);
  syncFolderToDisk(file.parent_path());
}

unsigned long long diskSyncCount() { return diskSyncs.load(std::memory_order_relaxed); }

bool isAtomicWriteTemporaryName(std::string_view fileName) {
  return !fileName.empty() && fileName.front() == '.' &&
         fileName.find(kTempMarker) != std::string_view::npos;
}

std::optional<std::string> readFileIfExists(const std::filesystem::path& path) {
  auto read = readStampedFileIfExists(path);
  if (!read) return std::nullopt;
  return std::move(read->content);
}

std::optional<std::string> readFileIfExists(const std::filesystem::path& path, long long limit) {
  auto read = readStampedFileIfExistsAt(AT_FDCWD, path.c_str(), path.native(),
                                        std::min(limit, kMaxReadableFileSize));
  if (!read) return std::nullopt;
  return std::move(read->content);
}

std::optional<StampedContent> readStampedFileIfExists(const std::filesystem::path& path) {
  return readStampedFileIfExistsAt(AT_FDCWD, path.c_str(), path.native());
}

std::optional<StampedContent> readStampedFileIfExistsAt(int folderFd, const char* name,
                                                        const std::string& path, long long limit) {
  auto failed = [&](const std::string& reason) {
    return FileError("Couldn't read " + path + ": " + reason);
  };
  // Non-blocking, so a FIFO put in a file's place cannot stall the open; regular files ignore
  // the flag.
  UniqueFd fd(::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    if (errno == ENOENT) return std::nullopt;
    throw failed(std::strerror(errno));
  }
  // Only regular files (links followed) are read: a device or FIFO in a file's place would
  // give endless bytes or none at all.
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) throw failed(std::strerror(errno));
  if (!S_ISREG(status.st_mode)) throw failed("not a regular file");
  const std::string tooLarge = "larger than " + sizeText(limit);
  if (status.st_size > limit) throw failed(tooLarge);
  std::string content;
  if (const int error = readSized(fd.get(), status.st_size, content); error != 0) {
    throw failed(std::strerror(error));
  }
  // A file that grew while it was read is still held to the bound.
  if (content.size() > static_cast<std::size_t>(limit)) throw failed(tooLarge);
  return StampedContent{std::move(content), FileStamp::of(status)};
}

std::string readFile(const std::filesystem::path& path) {
  auto content = readFileIfExists(path);
  if (!content) {
    throw FileError("Couldn't read " + path.string() + ": " + std::strerror(ENOENT));
  }
  return std::move(*content);
}

std::string readUtf8File(const std::filesystem::path& path) {
  std::string text = readFile(path);
  if (!isValidUtf8(text)) throw FileError("Couldn't read " + path.string() + ": not valid UTF-8");
  return text;
}

}  // namespace varno
