#include "Managers/Skills/MirrorReplace.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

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

// The largest file read back here: what the mirror carries and keeps at most.
constexpr off_t kMaxKeptSize = kMaxReadableFileSize;

std::atomic<bool> lacksLeases{false};
std::atomic<bool> lacksRenameFlags{false};
std::atomic<bool> lacksHardLinks{false};

MirrorReplace::Moment& momentAtTheSwap() {
  static MirrorReplace::Moment moment;
  return moment;
}

std::string uniqueSuffix() {
  static std::atomic<unsigned long long> counter{0};
  return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

fs::path besideTarget(const fs::path& target, std::string_view marker) {
  return target.parent_path() /
         ("." + target.filename().string() + std::string(marker) + uniqueSuffix());
}

fs::path keptBeside(const fs::path& target) {
  return target.parent_path() / (target.filename().string() + ".kept-" + uniqueSuffix());
}

// 0, or the errno of the failure.
int renameWith(const fs::path& from, const fs::path& to, unsigned int flags) {
  if (flags != 0 && lacksRenameFlags) return EINVAL;
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

int hardLink(const fs::path& from, const fs::path& to) {
  if (lacksHardLinks) return EPERM;
  return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Whether the error says the file system cannot do it at all (rather than that it failed).
bool unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EPERM || error == EOPNOTSUPP;
}

// Moves `from` to `to` unless something stands at `to`: 0, EEXIST, or another errno (one that
// `unsupported` names when the file system can do neither of the two ways).
int renameIfFree(const fs::path& from, const fs::path& to) {
  const int error = renameWith(from, to, RENAME_NOREPLACE);
  if (error != EINVAL && error != ENOSYS) return error;
  // A file system without the flag: a hard link is refused as well where something stands.
  if (const int linkError = hardLink(from, to); linkError != 0) return linkError;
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

// Whether the name holds the very file open as `fd`.
bool holdsFile(const fs::path& name, int fd) {
  struct stat standing {};
  struct stat opened {};
  return ::lstat(name.c_str(), &standing) == 0 && ::fstat(fd, &opened) == 0 &&
         standing.st_dev == opened.st_dev && standing.st_ino == opened.st_ino;
}

// --- Leases.
//
// The kernel tells a lease holder of an opener by a signal to its process (taking a lease makes
// the caller's process the file's owner, whichever thread took it): SIGIO unless F_SETSIG names
// another. SIGIO's default action ends the process; a realtime signal blocked in this thread
// would still go to the process's other threads (the toolkit's, the workers'), where nothing
// blocks it, and end it just the same; and a handler would be process-wide, where other code
// may want its own. So no signal is relied on: the signal is set to SIGURG before the lease is
// taken (its default action is to ignore it, so the kernel drops it, and nothing here asks for
// it: it is only ever sent for a socket's urgent data to the socket's owner), the owner is
// cleared right after (F_SETOWN 0: no signal at all), and the lease's own state is read instead
// (F_GETLEASE: a break under way reads as F_UNLCK or F_RDLCK, no longer F_WRLCK). The opener
// waits in its open until the lease is given up, at most the kernel's lease-break time.

enum class Lease { held, busy, none };

Lease takeLease(int fd) {
  if (lacksLeases) return Lease::none;
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return Lease::none;
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
    // EAGAIN: another descriptor has the file open. Anything else (EINVAL on a file system
    // without leases or with leases turned off, EACCES for a file of another owner): no lease
    // to be had, and the checks without one are all there are.
    return errno == EAGAIN ? Lease::busy : Lease::none;
  }
  ::fcntl(fd, F_SETOWN, 0);
  return Lease::held;
}

// Whether no one opened the file since the lease was taken.
bool leaseIntact(int fd) { return ::fcntl(fd, F_GETLEASE) == F_WRLCK; }

void giveUpLease(int fd) { ::fcntl(fd, F_SETLEASE, F_UNLCK); }

// --- Files held open until their last writer is done.

struct Held {
  UniqueFd fd;
  // The folder and the path in it the file stood at.
  fs::path folder;
  std::string path;
  // The SHA-256 of what it held when it went.
  std::string judged;
  // Where it still stands under a name of its own (to go once settled); empty when it has none.
  fs::path name;
};

std::mutex heldLock;
std::vector<Held>& heldFiles() {
  static std::vector<Held> held;
  return held;
}

void hold(UniqueFd fd, const fs::path& folder, const std::string& path, std::string judged,
          fs::path name = {}) {
  std::lock_guard guard(heldLock);
  heldFiles().push_back({std::move(fd), folder, path, std::move(judged), std::move(name)});
}

// Whatever stands at `aside` goes back beside the target under a name of its own that the user
// sees ("SKILL.md.kept-…"): nothing of it is lost, and the next comparison finds it.
void leaveBeside(const fs::path& aside, const fs::path& target) {
  if (renameIfFree(aside, keptBeside(target)) == 0) {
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
  const fs::path kept = keptBeside(target);
  try {
    writeFileAtomically(kept, bytes);
    syncToDisk(kept);
  } catch (const FileError&) {
  }
  return false;
}

// Takes away the file at `name`, open as `fd` under a lease when `leased`; it stood at `path` in
// `folder` holding `judged`. Anything else standing there (the user's, come by a rename) is left
// beside the path. When an opener reached the file as it went, it is held until that writer is
// done (settleHeld).
void dispose(const fs::path& name, UniqueFd fd, bool leased, const fs::path& folder,
             const std::string& path, std::string judged) {
  if (!holdsFile(name, fd.get())) {
    leaveBeside(name, folder / path);
    return;
  }
  ::unlink(name.c_str());
  if (leased && !leaseIntact(fd.get())) {
    giveUpLease(fd.get());
    hold(std::move(fd), folder, path, std::move(judged));
  }
}

// The judged file moved aside to `aside` from `target` on a file system without leases: bytes
// that differ from `judged` are kept (or left beside the target); then it goes. A writer that
// still held the file open and wrote while it was read is caught by reading again after the
// removal. False when something of the user's stays in the folder.
bool settleAside(const fs::path& aside, const fs::path& target, const std::string& path,
                 const std::string& judged, const MirrorReplace::Keep& keep) {
  UniqueFd fd(::open(aside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return true;
    leaveBeside(aside, target);
    return false;
  }
  struct stat seen {};
  if (::fstat(fd.get(), &seen) != 0 || !S_ISREG(seen.st_mode) || seen.st_size > kMaxKeptSize) {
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
    if (now.st_size > kMaxKeptSize || !readAt(fd.get(), later) || ::fstat(fd.get(), &seen) != 0) {
      break;
    }
    if (later == bytes) continue;
    bytes = std::move(later);
    whole = keepOrLeave(target, path, bytes, keep) && whole;
  }
  return whole;
}

// Writes the new file beside the target under a name of its own, with exactly `mode`; the empty
// path when it cannot.
fs::path stage(const fs::path& target, std::string_view bytes, mode_t mode) {
  const fs::path fresh = besideTarget(target, kNewMarker);
  UniqueFd fd(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd) return {};
  if (!writeAll(fd.get(), bytes) || ::fchmod(fd.get(), mode) != 0 || ::close(fd.release()) != 0) {
    ::unlink(fresh.c_str());
    return {};
  }
  return fresh;
}

// Makes the file at `target` only where nothing stands, on a file system that can neither
// rename without replacing nor link: created exclusively and written in place.
MirrorReplace::Outcome createInPlace(const fs::path& target, std::string_view bytes, mode_t mode) {
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return errno == EEXIST ? MirrorReplace::Outcome::left : MirrorReplace::Outcome::failed;
  if (!writeAll(fd.get(), bytes) || ::fchmod(fd.get(), mode) != 0 || ::close(fd.release()) != 0) {
    // Only what this call made goes, while it is still the file made here.
    ::unlink(target.c_str());
    return MirrorReplace::Outcome::failed;
  }
  return MirrorReplace::Outcome::written;
}

// Puts the staged file at `target` where nothing stands.
MirrorReplace::Outcome placeIfFree(const fs::path& fresh, const fs::path& target,
                                   std::string_view bytes, mode_t mode) {
  const int error = renameIfFree(fresh, target);
  if (error == 0) return MirrorReplace::Outcome::written;
  ::unlink(fresh.c_str());
  if (error == EEXIST) return MirrorReplace::Outcome::left;
  return unsupported(error) ? createInPlace(target, bytes, mode) : MirrorReplace::Outcome::failed;
}

// Puts back at `target` the file moved to `aside` where nothing stands now; else it stays
// beside the target under a name the user sees.
void putBack(const fs::path& aside, const fs::path& target) {
  const int error = renameIfFree(aside, target);
  if (error == 0) return;
  if (unsupported(error)) {
    // Nothing to put it back with but a plain rename: only onto a free path.
    struct stat standing {};
    if (::lstat(target.c_str(), &standing) != 0 && errno == ENOENT &&
        ::rename(aside.c_str(), target.c_str()) == 0) {
      return;
    }
  }
  leaveBeside(aside, target);
}

// The swap under leases: `old` (leased) stands at `target`, judged; `fresh` holds the new file.
MirrorReplace::Outcome swapLeased(const fs::path& fresh, const fs::path& folder,
                                  const std::string& path, const std::string& judged, UniqueFd old,
                                  std::string_view bytes, mode_t mode) {
  const fs::path target = folder / path;
  // The new file is leased too: an opener of it once it stands at the path shows as well.
  UniqueFd freshFd(::open(fresh.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  const bool freshLeased = freshFd && takeLease(freshFd.get()) == Lease::held;
  const std::string freshDigest = sha256Hex(bytes);
  if (const auto& moment = momentAtTheSwap()) moment(target, old.get());

  const int error = renameWith(fresh, target, RENAME_EXCHANGE);
  if (error == ENOENT) {
    // Gone since it was read (the user moved or removed it): the new file only where nothing
    // stands.
    return placeIfFree(fresh, target, bytes, mode);
  }
  if (error != 0 && error != EINVAL && error != ENOSYS) {
    ::unlink(fresh.c_str());
    return MirrorReplace::Outcome::failed;
  }
  if (error != 0) {
    // No atomic swap: the judged file goes aside first, and the new one takes the path only if
    // nothing took it meanwhile.
    const fs::path aside = besideTarget(target, kAsideMarker);
    if (::rename(target.c_str(), aside.c_str()) != 0) {
      if (errno == ENOENT) return placeIfFree(fresh, target, bytes, mode);
      ::unlink(fresh.c_str());
      return MirrorReplace::Outcome::failed;
    }
    if (!holdsFile(aside, old.get())) {
      // A save by rename came between the judgement and the move: it goes back.
      ::unlink(fresh.c_str());
      putBack(aside, target);
      return MirrorReplace::Outcome::left;
    }
    if (!leaseIntact(old.get())) {
      // An opener has the judged file in hand: it goes back to its path.
      ::unlink(fresh.c_str());
      putBack(aside, target);
      return MirrorReplace::Outcome::left;
    }
    const auto placed = placeIfFree(fresh, target, bytes, mode);
    dispose(aside, std::move(old), true, folder, path, judged);
    return placed;
  }

  // `fresh` now names what stood at the path, the path the new file.
  if (!holdsFile(fresh, old.get())) {
    // A save by rename came between the judgement and the swap: it goes back to its path.
    if (renameWith(fresh, target, RENAME_EXCHANGE) == 0 && freshFd) {
      dispose(fresh, std::move(freshFd), freshLeased, folder, path, freshDigest);
    } else {
      leaveBeside(fresh, target);
    }
    return MirrorReplace::Outcome::left;
  }
  if (!leaseIntact(old.get())) {
    if (freshLeased && !leaseIntact(freshFd.get())) {
      // Both have an opener: the new file stays where its opener found it, and the judged one
      // is held until its writer is done, its bytes kept then.
      giveUpLease(freshFd.get());
      giveUpLease(old.get());
      hold(std::move(old), folder, path, judged, fresh);
      return MirrorReplace::Outcome::written;
    }
    // An opener has the judged file in hand: it goes back to its path before the opener goes
    // on, and the new file away.
    if (renameWith(fresh, target, RENAME_EXCHANGE) == 0) {
      if (freshFd) {
        dispose(fresh, std::move(freshFd), freshLeased, folder, path, freshDigest);
      } else {
        leaveBeside(fresh, target);
      }
      return MirrorReplace::Outcome::left;
    }
    giveUpLease(old.get());
    hold(std::move(old), folder, path, judged, fresh);
    return MirrorReplace::Outcome::written;
  }
  dispose(fresh, std::move(old), true, folder, path, judged);
  return MirrorReplace::Outcome::written;
}

}  // namespace

bool MirrorReplace::isOwnTemporaryName(std::string_view fileName) {
  return fileName.find(kAsideMarker) != std::string_view::npos ||
         fileName.find(kNewMarker) != std::string_view::npos;
}

MirrorReplace::Reading MirrorReplace::readAlone(int fd, const std::function<void()>& read) {
  const Lease lease = takeLease(fd);
  if (lease == Lease::busy) return Reading::shared;
  read();
  if (lease == Lease::none) return Reading::unguarded;
  const bool alone = leaseIntact(fd);
  giveUpLease(fd);
  return alone ? Reading::alone : Reading::shared;
}

std::optional<std::string> MirrorReplace::readAlone(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size > kMaxKeptSize) {
    return std::nullopt;
  }
  std::string bytes;
  bool read = false;
  if (readAlone(fd.get(), [&] { read = readAt(fd.get(), bytes); }) == Reading::shared || !read) {
    return std::nullopt;
  }
  return bytes;
}

void MirrorReplace::pretendTheFileSystemLacks(Lacks lacks) {
  lacksLeases = lacks.leases;
  lacksRenameFlags = lacks.renameFlags;
  lacksHardLinks = lacks.hardLinks;
}

void MirrorReplace::atTheSwap(Moment moment) { momentAtTheSwap() = std::move(moment); }

MirrorReplace::Outcome MirrorReplace::replace(const fs::path& folder, const std::string& path,
                                              std::string_view bytes,
                                              const std::optional<std::string>& judged,
                                              const Keep& keep, std::optional<unsigned> mode) {
  const fs::path target = folder / path;
  const mode_t bits = static_cast<mode_t>(mode.value_or(0644) & 0777);
  if (!judged) {
    const fs::path fresh = stage(target, bytes, bits);
    return fresh.empty() ? Outcome::failed : placeIfFree(fresh, target, bytes, bits);
  }

  UniqueFd old(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!old) {
    // Gone since it was judged (an editor's save between its removal and its rename): what the
    // editor puts there next is the user's, and is not written over. A link or anything else
    // standing there is left as it is.
    if (errno != ENOENT) return errno == ELOOP ? Outcome::left : Outcome::failed;
    const fs::path fresh = stage(target, bytes, bits);
    return fresh.empty() ? Outcome::failed : placeIfFree(fresh, target, bytes, bits);
  }
  struct stat standing {};
  if (::fstat(old.get(), &standing) != 0 || !S_ISREG(standing.st_mode) ||
      standing.st_size > kMaxKeptSize) {
    return Outcome::left;
  }
  const Lease lease = takeLease(old.get());
  // A writer holds the file open: its save comes, and the next comparison finds it.
  if (lease == Lease::busy) return Outcome::left;
  std::string standingBytes;
  if (!readAt(old.get(), standingBytes)) return Outcome::failed;
  // Changed since it was judged: the user's, for the next comparison.
  if (sha256Hex(standingBytes) != *judged) return Outcome::left;

  const fs::path fresh = stage(target, bytes, bits);
  if (fresh.empty()) return Outcome::failed;
  if (lease == Lease::held) {
    return swapLeased(fresh, folder, path, *judged, std::move(old), bytes, bits);
  }

  // No leases here: the checks there are.
  int error = renameWith(fresh, target, RENAME_EXCHANGE);
  if (error == 0) {
    settleAside(fresh, target, path, *judged, keep);
    return Outcome::written;
  }
  if (error == ENOENT) return placeIfFree(fresh, target, bytes, bits);
  if (error != EINVAL && error != ENOSYS) {
    ::unlink(fresh.c_str());
    return Outcome::failed;
  }
  // A file system that cannot swap: the judged file is moved aside first, and the new one takes
  // the path only if nothing took it meanwhile.
  const fs::path aside = besideTarget(target, kAsideMarker);
  if (::rename(target.c_str(), aside.c_str()) != 0) {
    if (errno == ENOENT) return placeIfFree(fresh, target, bytes, bits);
    ::unlink(fresh.c_str());
    return Outcome::failed;
  }
  const Outcome placed = placeIfFree(fresh, target, bytes, bits);
  settleAside(aside, target, path, *judged, keep);
  return placed;
}

bool MirrorReplace::remove(const fs::path& folder, const std::string& path,
                           const std::string& judged, const Keep& keep) {
  const fs::path target = folder / path;
  UniqueFd old(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!old) return errno == ENOENT;
  struct stat standing {};
  if (::fstat(old.get(), &standing) != 0 || !S_ISREG(standing.st_mode) ||
      standing.st_size > kMaxKeptSize) {
    return false;
  }
  const Lease lease = takeLease(old.get());
  if (lease == Lease::busy) return false;
  std::string standingBytes;
  if (!readAt(old.get(), standingBytes) || sha256Hex(standingBytes) != judged) return false;

  const fs::path aside = besideTarget(target, kAsideMarker);
  if (::rename(target.c_str(), aside.c_str()) != 0) return errno == ENOENT;
  if (lease != Lease::held) {
    old.reset();
    return settleAside(aside, target, path, judged, keep);
  }
  if (!holdsFile(aside, old.get()) || !leaseIntact(old.get())) {
    // A save by rename took the path meanwhile, or an opener has the file in hand: it goes
    // back.
    putBack(aside, target);
    return false;
  }
  dispose(aside, std::move(old), true, folder, path, judged);
  return true;
}

void MirrorReplace::settleHeld(const fs::path& root,
                               const std::function<Keep(const fs::path&)>& keepFor) {
  std::vector<Held> settling;
  {
    std::lock_guard guard(heldLock);
    auto& held = heldFiles();
    for (auto it = held.begin(); it != held.end();) {
      if (it->folder.parent_path().lexically_normal() == root.lexically_normal()) {
        settling.push_back(std::move(*it));
        it = held.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& file : settling) {
    // Still open elsewhere: its writer is not done yet.
    if (takeLease(file.fd.get()) == Lease::busy) {
      std::lock_guard guard(heldLock);
      heldFiles().push_back(std::move(file));
      continue;
    }
    giveUpLease(file.fd.get());
    const fs::path target = file.folder / file.path;
    std::string bytes;
    struct stat status {};
    if (::fstat(file.fd.get(), &status) != 0 || status.st_size > kMaxKeptSize ||
        !readAt(file.fd.get(), bytes)) {
      if (!file.name.empty()) leaveBeside(file.name, target);
      continue;
    }
    if (sha256Hex(bytes) != file.judged)
      keepOrLeave(target, file.path, bytes, keepFor(file.folder));
    if (!file.name.empty() && holdsFile(file.name, file.fd.get())) ::unlink(file.name.c_str());
  }
}

}  // namespace varno
