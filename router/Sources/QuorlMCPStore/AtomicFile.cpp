/*
 * Replaces and reads files whole. A write fills a temporary file beside the target and renames it
 * into place, so whoever opens the target finds the old content or the new, not a part. The
 * readers build on one another, and each failed system call ends in a FileError.
 */
#include "QuorlMCPStore/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "QuorlMCPStore/FdIO.hpp"
#include "QuorlMCPStore/UnicodeText.hpp"

namespace varno {
namespace {

// Shared by the writer and isAtomicWriteTemporaryName: a temporary for "a.json" starts with
// ".a.json.tmp-varno-".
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

}  // namespace

void writeFileAtomically(const std::filesystem::path& target, std::string_view data,
                         std::optional<std::filesystem::perms> newFileMode) {
  // The temporary must share the target's folder, since rename cannot cross file systems.
  const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string tempName = ".";
  tempName += target.filename().string();
  tempName += kTempMarker;
  tempName += uniqueSuffix();
  const auto tempPath = folder / tempName;

  mode_t mode = newFileMode ? static_cast<mode_t>(*newFileMode) : 0644;
  bool keepExactMode = false;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    // A standing target's bits win over newFileMode, which counts only for a new file.
    mode = existing.st_mode & 07777;
    keepExactMode = true;
  }

  // O_EXCL refuses a name that already exists, so no other file is written into.
  UniqueFd fd(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd) throw FileError(describe(target, errno));

  // Takes the error by value because closing and unlinking may change errno.
  auto fail = [&](int error) {
    fd.reset();
    ::unlink(tempPath.c_str());
    throw FileError(describe(target, error));
  };
  if (!writeAll(fd.get(), data)) fail(errno);
  // The umask trims the mode given to open (0666 under 022 becomes 0644), so the exact bits are
  // set again.
  if (keepExactMode && ::fchmod(fd.get(), mode) != 0) fail(errno);
  // release comes first so that fail cannot close the same descriptor number twice.
  if (::close(fd.release()) != 0) fail(errno);
  if (::rename(tempPath.c_str(), target.c_str()) != 0) fail(errno);
}

bool isAtomicWriteTemporaryName(std::string_view fileName) {
  return !fileName.empty() && fileName.front() == '.' &&
         fileName.find(kTempMarker) != std::string_view::npos;
}

std::optional<std::string> readFileIfExists(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    // Only ENOENT means absent; a file that exists but cannot be opened throws.
    if (errno == ENOENT) return std::nullopt;
    throw FileError("Couldn't read " + path.string() + ": " + std::strerror(errno));
  }
  std::string content;
  if (const int error = readAll(fd.get(), content); error != 0) {
    throw FileError("Couldn't read " + path.string() + ": " + std::strerror(error));
  }
  return content;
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
