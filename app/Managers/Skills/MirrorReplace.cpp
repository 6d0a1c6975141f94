#include "Managers/Skills/MirrorReplace.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "Managers/Skills/MirrorEdit.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "VarnoControlPlane/Sha256.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

constexpr std::string_view kAsideMarker = ".tmp-varno-aside-";
// Beginning with "." and holding ".tmp-varno-": the store's own temporary files, which the
// watchers and the library's readers pass over.
constexpr std::string_view kNewMarker = ".tmp-varno-new-";

std::string uniqueSuffix() {
  static std::atomic<unsigned long long> counter{0};
  return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

fs::path besideTarget(const fs::path& target, std::string_view marker) {
  return target.parent_path() /
         ("." + target.filename().string() + std::string(marker) + uniqueSuffix());
}

// 0, or the errno of the failure.
int renameWith(const fs::path& from, const fs::path& to, unsigned int flags) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

// Moves `from` to `to` unless something stands at `to`: 0, EEXIST, or another errno.
int renameIfFree(const fs::path& from, const fs::path& to) {
  const int error = renameWith(from, to, RENAME_NOREPLACE);
  if (error != EINVAL && error != ENOSYS) return error;
  // A file system without the flag: a hard link is refused as well where something stands.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

bool readAt(int fd, std::string& out) {
  out.clear();
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  return readAll(fd, out) == 0;
}

bool sameContentStamp(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Whatever stands at `aside` goes back beside the target under a name of its own that the user
// sees ("SKILL.md.kept-…"): nothing of it is lost, and the next comparison finds it.
void leaveBeside(const fs::path& aside, const fs::path& target) {
  const fs::path kept = target.parent_path() / (target.filename().string() + ".kept-" +
                                                uniqueSuffix());
  if (renameIfFree(aside, kept) == 0) {
    try {
      syncFolderToDisk(target.parent_path());
    } catch (const FileError&) {
    }
  }
}

// Bytes no file holds any more (they were read from a file already gone) are written back beside
// the target when `keep` cannot take them.
bool keepOrLeave(const fs::path& target, const std::string& path, const std::string& bytes,
                 const MirrorReplace::Keep& keep) {
  if (keep && keep(path, bytes)) return true;
  const fs::path kept = target.parent_path() / (target.filename().string() + ".kept-" +
                                                uniqueSuffix());
  try {
    writeFileAtomically(kept, bytes);
    syncToDisk(kept);
  } catch (const FileError&) {
  }
  return false;
}

// Judges the file moved aside to `aside` from `target`: bytes that differ from `judged` are kept
// (or left beside the target); then it goes. A writer that still held the file open and wrote
// while it was read is caught by reading again after the removal. False when something of the
// user's stays in the folder.
bool settleAside(const fs::path& aside, const fs::path& target, const std::string& path,
                 const std::string& judged, const MirrorReplace::Keep& keep) {
  UniqueFd fd(::open(aside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return true;
    leaveBeside(aside, target);
    return false;
  }
  struct stat seen {};
  if (::fstat(fd.get(), &seen) != 0 || !S_ISREG(seen.st_mode) ||
      seen.st_size > MirrorFolderState::maxFileSize) {
    fd.reset();
    leaveBeside(aside, target);
    return false;
  }
  std::string bytes;
  if (!readAt(fd.get(), bytes) || ::fstat(fd.get(), &seen) != 0) {
    fd.reset();
    leaveBeside(aside, target);
    return false;
  }
  const bool changed = sha256Hex(bytes) != judged;
  if (changed && !(keep && keep(path, bytes))) {
    fd.reset();
    leaveBeside(aside, target);
    return false;
  }
  ::unlink(aside.c_str());
  // Whatever reached the file after it was read is in no folder now: it is kept whole, as it
  // stood when the last byte arrived.
  bool whole = true;
  for (int round = 0; round < 8; ++round) {
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0 || sameContentStamp(now, seen)) break;
    std::string later;
    if (now.st_size > MirrorFolderState::maxFileSize || !readAt(fd.get(), later) ||
        ::fstat(fd.get(), &seen) != 0) {
      break;
    }
    if (later == bytes) continue;
    bytes = std::move(later);
    whole = keepOrLeave(target, path, bytes, keep) && whole;
  }
  try {
    syncFolderToDisk(target.parent_path());
  } catch (const FileError&) {
  }
  return whole;
}

}  // namespace

bool MirrorReplace::isAsideName(std::string_view fileName) {
  return fileName.find(kAsideMarker) != std::string_view::npos ||
         fileName.find(kNewMarker) != std::string_view::npos;
}

MirrorReplace::Outcome MirrorReplace::replace(const fs::path& folder, const std::string& path,
                                              std::string_view bytes,
                                              const std::optional<std::string>& judged,
                                              const Keep& keep,
                                              std::optional<fs::perms> mode) {
  const fs::path target = folder / path;
  const fs::path fresh = besideTarget(target, kNewMarker);
  {
    const mode_t bits = mode ? static_cast<mode_t>(*mode) : 0644;
    UniqueFd fd(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits));
    if (!fd) return Outcome::failed;
    if (!writeAll(fd.get(), bytes) || (mode && ::fchmod(fd.get(), bits) != 0) ||
        ::close(fd.release()) != 0) {
      ::unlink(fresh.c_str());
      return Outcome::failed;
    }
  }
  const auto placeIfFree = [&] {
    const int error = renameIfFree(fresh, target);
    if (error == 0) return Outcome::written;
    ::unlink(fresh.c_str());
    return error == EEXIST ? Outcome::left : Outcome::failed;
  };
  if (!judged) return placeIfFree();

  struct stat standing {};
  if (::lstat(target.c_str(), &standing) != 0) {
    // Gone since it was judged (an editor's save between its removal and its rename): what the
    // editor puts there next is the user's, and is not written over.
    return errno == ENOENT ? placeIfFree() : (::unlink(fresh.c_str()), Outcome::failed);
  }
  if (!S_ISREG(standing.st_mode)) {
    ::unlink(fresh.c_str());
    return Outcome::left;
  }
  // One atomic swap: the path never stands empty (a writer appending through it never makes a
  // file of its own there), and the judged file, with whatever reached it, is now at `fresh`.
  int error = renameWith(fresh, target, RENAME_EXCHANGE);
  if (error == 0) {
    settleAside(fresh, target, path, *judged, keep);
    return Outcome::written;
  }
  if (error == ENOENT) return placeIfFree();
  if (error != EINVAL && error != ENOSYS) {
    ::unlink(fresh.c_str());
    return Outcome::failed;
  }
  // A file system that cannot swap: the judged file is moved aside first, and the new one takes
  // the path only if nothing took it meanwhile.
  const fs::path aside = besideTarget(target, kAsideMarker);
  if (::rename(target.c_str(), aside.c_str()) != 0) {
    ::unlink(fresh.c_str());
    return errno == ENOENT ? placeIfFree() : Outcome::failed;
  }
  const Outcome placed = placeIfFree();
  settleAside(aside, target, path, *judged, keep);
  return placed;
}

bool MirrorReplace::remove(const fs::path& folder, const std::string& path,
                           const std::string& judged, const Keep& keep) {
  const fs::path target = folder / path;
  const fs::path aside = besideTarget(target, kAsideMarker);
  if (::rename(target.c_str(), aside.c_str()) != 0) return errno == ENOENT;
  return settleAside(aside, target, path, judged, keep);
}

}  // namespace varno
