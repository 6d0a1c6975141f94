#include "Managers/Skills/MirrorReplace.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "Managers/Skills/MirrorWorkCounters.hpp"
#include "Managers/Support/AppLog.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "VarnoControlPlane/Sha256.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

using Outcome = MirrorReplace::Outcome;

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

std::string besideName(const std::string& name, std::string_view marker) {
  return "." + name + std::string(marker) + uniqueSuffix();
}

std::string keptName(const std::string& name) { return name + ".kept-" + uniqueSuffix(); }

// Where one file of a mirror folder stands: the folder holding it, entered from the mirror
// folder one level at a time without following a link, and its name there.
struct Spot {
  int dir = -1;
  fs::path folder;   // the mirror folder
  std::string path;  // relative to it
  std::string name;  // in `dir`
};

// The folder holding `path` below `folder`, entered without following a link at any level (a
// folder the user swapped for a link leads the mirror's writes nowhere); its name there goes to
// `name`. Invalid, errno set, when a level is missing, a link or no folder.
UniqueFd openFolderOf(const fs::path& folder, const std::string& path, std::string& name) {
  const fs::path relative(path);
  name = relative.filename().string();
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  for (const auto& part : relative.parent_path()) {
    if (!dir) break;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      errno = EINVAL;
      return {};
    }
    dir = UniqueFd(
        ::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return dir;
}

// 0, or the errno of the failure.
int renameWith(int dir, const std::string& from, const std::string& to, unsigned int flags) {
  if (flags != 0 && lacksRenameFlags) return EINVAL;
  return ::renameat2(dir, from.c_str(), dir, to.c_str(), flags) == 0 ? 0 : errno;
}

int hardLink(int dir, const std::string& from, const std::string& to) {
  if (lacksHardLinks) return EPERM;
  return ::linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0 ? 0 : errno;
}

// Whether the error says the file system cannot do it at all (rather than that it failed).
bool unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EPERM || error == EOPNOTSUPP;
}

// Moves `from` to `to` unless something stands at `to`: 0, EEXIST, or another errno (one that
// `unsupported` names when the file system can do neither of the two ways).
int renameIfFree(int dir, const std::string& from, const std::string& to) {
  const int error = renameWith(dir, from, to, RENAME_NOREPLACE);
  if (error != EINVAL && error != ENOSYS) return error;
  // A file system without the flag: a hard link is refused as well where something stands.
  if (const int linkError = hardLink(dir, from, to); linkError != 0) return linkError;
  ::unlinkat(dir, from.c_str(), 0);
  return 0;
}

bool readAt(int fd, std::string& out) {
  out.clear();
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  return readAll(fd, out) == 0;
}

// Whether `name` in `dir` is the very file open as `fd`.
bool holdsFile(int dir, const std::string& name, int fd) {
  struct stat standing {};
  struct stat opened {};
  return ::fstatat(dir, name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &opened) == 0 && standing.st_dev == opened.st_dev &&
         standing.st_ino == opened.st_ino;
}

// A file made with O_EXCL where nothing stands, on any file system: 0 or the errno. What it
// made goes again when it cannot be written whole. `made`, when given, learns which file it is.
int createExclusive(int dir, const std::string& name, std::string_view bytes, mode_t mode,
                    struct stat* made = nullptr) {
  UniqueFd fd(
      ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return errno;
  if (!writeAll(fd.get(), bytes) || ::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0 ||
      (made != nullptr && ::fstat(fd.get(), made) != 0) || ::close(fd.release()) != 0) {
    const int error = errno == 0 ? EIO : errno;
    ::unlinkat(dir, name.c_str(), 0);
    return error;
  }
  return 0;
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
    // to be had, and the processes' open files are what tells.
    return errno == EAGAIN ? Lease::busy : Lease::none;
  }
  ::fcntl(fd, F_SETOWN, 0);
  return Lease::held;
}

// Whether no one opened the file since the lease was taken.
bool leaseIntact(int fd) { return ::fcntl(fd, F_GETLEASE) == F_WRLCK; }

void giveUpLease(int fd) { ::fcntl(fd, F_SETLEASE, F_UNLCK); }

// --- Files held open until no writer can still reach them.

struct Held {
  UniqueFd fd;
  // The folder it stood in, and where: the mirror folder and the path in it.
  UniqueFd dir;
  fs::path folder;
  std::string path;
  // The SHA-256 of what it held as far as it is known (kept, or the mirror's own).
  std::string judged;
  // Its own name in `dir` while it still has one (to go once settled); empty when it has none.
  std::string name;
  // Whether a lease tells of its openers; without, the processes' open files do, and the file
  // is read no earlier than the look after the one that took it away.
  bool leased = true;
  std::uint64_t look = 0;
};

std::mutex heldLock;
std::vector<Held>& heldFiles() {
  static std::vector<Held> held;
  return held;
}
// Each settleHeld is a new look; a file taken away without a lease waits for the next one.
std::atomic<std::uint64_t> looks{0};

void hold(const Spot& spot, UniqueFd fd, std::string judged, bool leased, std::string name = {}) {
  Held held;
  held.fd = std::move(fd);
  held.dir = UniqueFd(::fcntl(spot.dir, F_DUPFD_CLOEXEC, 0));
  held.folder = spot.folder;
  held.path = spot.path;
  held.judged = std::move(judged);
  held.name = std::move(name);
  held.leased = leased;
  held.look = looks.load();
  std::lock_guard guard(heldLock);
  heldFiles().push_back(std::move(held));
}

// Whatever stands at `aside` goes back beside the target under a name of its own that the user
// sees ("SKILL.md.kept-…"): nothing of it is lost, and the next comparison finds it. False when
// it stays where it is.
bool leaveBeside(const Spot& spot, const std::string& aside) {
  const std::string kept = keptName(spot.name);
  int error = renameIfFree(spot.dir, aside, kept);
  if (unsupported(error)) {
    // Neither way there: a name no one else makes is free as long as nothing stands there.
    struct stat standing {};
    if (::fstatat(spot.dir, kept.c_str(), &standing, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
      error = ::renameat(spot.dir, aside.c_str(), spot.dir, kept.c_str()) == 0 ? 0 : errno;
    }
  }
  if (error != 0) return false;
  ::fsync(spot.dir);
  return true;
}

// Bytes no file at the path holds any more (they reached a file already taken away) are
// written beside the target when `keep` cannot take them. False when neither could: the caller
// still holds them.
bool keepOrLeave(const Spot& spot, const std::string& bytes, const MirrorReplace::Keep& keep) {
  if (keep && keep(spot.path, bytes)) return true;
  const int error = createExclusive(spot.dir, keptName(spot.name), bytes, 0644);
  if (error == 0 && ::fsync(spot.dir) == 0) return true;
  appLog("[SkillsInjector] couldn't keep a save that reached " +
         (spot.folder / spot.path).string() +
         " as it was replaced; it is kept open and tried again: " +
         std::string(std::strerror(error != 0 ? error : errno)));
  return false;
}

// Takes away `name` (the file open as `fd`, under a lease when `leased`), which stood at the
// spot holding `judged`. Anything else standing there (the user's, come by a rename) is left
// beside the path. The file is held until no one who reached it can still write to it: under a
// lease, only when an opener broke the lease as it went; without one, always, since a writer
// opening it as it went shows only once its open is done.
void dispose(const Spot& spot, const std::string& name, UniqueFd fd, bool leased,
             std::string judged) {
  if (!holdsFile(spot.dir, name, fd.get())) {
    leaveBeside(spot, name);
    return;
  }
  ::unlinkat(spot.dir, name.c_str(), 0);
  if (!leased) {
    hold(spot, std::move(fd), std::move(judged), false);
  } else if (!leaseIntact(fd.get())) {
    giveUpLease(fd.get());
    hold(spot, std::move(fd), std::move(judged), true);
  }
}

// The new file, written beside the target under a name of its own.
struct Staged {
  std::string name;  // empty: it could not be written
  dev_t device = 0;
  ino_t inode = 0;
  std::string digest;
};

// Writes the new file beside the target with exactly `mode`.
Staged stage(const Spot& spot, std::string_view bytes, mode_t mode) {
  Staged staged;
  staged.name = besideName(spot.name, kNewMarker);
  UniqueFd fd(::openat(spot.dir, staged.name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return {};
  struct stat status {};
  if (!writeAll(fd.get(), bytes) || ::fchmod(fd.get(), mode) != 0 ||
      ::fstat(fd.get(), &status) != 0 || ::close(fd.release()) != 0) {
    ::unlinkat(spot.dir, staged.name.c_str(), 0);
    return {};
  }
  staged.device = status.st_dev;
  staged.inode = status.st_ino;
  staged.digest = sha256Hex(bytes);
  return staged;
}

bool holdsStaged(const Spot& spot, const std::string& name, const Staged& staged) {
  struct stat standing {};
  return ::fstatat(spot.dir, name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0 &&
         standing.st_dev == staged.device && standing.st_ino == staged.inode;
}

// Makes the file at the spot only where nothing stands, on a file system that can neither
// rename without replacing nor link: created exclusively and written in place. `staged` then
// names the file made, which is the new file from here on (the staged one is gone).
Outcome createInPlace(const Spot& spot, std::string_view bytes, mode_t mode, Staged& staged) {
  struct stat made {};
  const int error = createExclusive(spot.dir, spot.name, bytes, mode, &made);
  if (error == 0) {
    staged.device = made.st_dev;
    staged.inode = made.st_ino;
    return Outcome::written;
  }
  return error == EEXIST ? Outcome::left : Outcome::failed;
}

// Puts the staged file at the spot where nothing stands. Where it has to be made there anew,
// `staged` follows it: what is later told of the new file by its identity (a swap back) must
// not lean on the file system giving the made file the removed one's number.
Outcome placeIfFree(const Spot& spot, Staged& staged, std::string_view bytes, mode_t mode) {
  const int error = renameIfFree(spot.dir, staged.name, spot.name);
  if (error == 0) return Outcome::written;
  ::unlinkat(spot.dir, staged.name.c_str(), 0);
  if (error == EEXIST) return Outcome::left;
  return unsupported(error) ? createInPlace(spot, bytes, mode, staged) : Outcome::failed;
}

// Puts the file `aside` (open as `fd`) back at the spot where nothing stands now; what took the
// path meanwhile is the user's and stays, the file going beside it under a name the user sees.
// True when it stands at the path again.
bool putBack(const Spot& spot, const std::string& aside, int fd) {
  const int error = renameIfFree(spot.dir, aside, spot.name);
  if (error == 0) {
    ::fsync(spot.dir);
    return true;
  }
  if (unsupported(error)) {
    // Nothing to move it with but a plain rename, which would replace a save landing at the same
    // moment: a copy made exclusively takes its place, and the file itself is held until no
    // writer can still reach it.
    std::string bytes;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && readAt(fd, bytes) &&
        createExclusive(spot.dir, spot.name, bytes, status.st_mode & 0777) == 0) {
      // An opener held back by a lease goes on now, to the file held here.
      giveUpLease(fd);
      dispose(spot, aside, UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)), false, sha256Hex(bytes));
      return true;
    }
  }
  leaveBeside(spot, aside);
  return false;
}

// Undoes a swap: the file `outgoing` (open as `fd`) goes back to the path in place of the new
// one, while the new one still stands there. The new one is held for a later look, as any file
// taken away: someone may have written to it meanwhile.
bool swapBack(const Spot& spot, const std::string& outgoing, int fd, const Staged& staged) {
  UniqueFd fresh(
      ::openat(spot.dir, spot.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fresh || !holdsStaged(spot, spot.name, staged)) return false;
  if (renameWith(spot.dir, outgoing, spot.name, RENAME_EXCHANGE) == 0) {
    ::fsync(spot.dir);
    dispose(spot, outgoing, std::move(fresh), false, staged.digest);
    return true;
  }
  // Without an atomic swap: the new file goes first, then the old one comes where nothing
  // stands.
  const std::string away = besideName(spot.name, kAsideMarker);
  if (::renameat(spot.dir, spot.name.c_str(), spot.dir, away.c_str()) != 0) return false;
  if (!holdsFile(spot.dir, away, fresh.get())) {
    // A save by rename took the path as it went: it goes back, and the old file stays aside.
    putBack(spot, away, fresh.get());
    return false;
  }
  dispose(spot, away, std::move(fresh), false, staged.digest);
  return putBack(spot, outgoing, fd);
}

// The file that went from the path (now at `outgoing`) on a file system without leases, the new
// one placed as `placed` says (for a removal, `written` with no `staged`). One that changed
// since it was judged (a save that came as it went) goes back where the user saved it, for the
// next comparison, as it would have stayed where a lease tells of the save first; where that
// cannot be, its bytes are kept, or left beside the path. A writer that has it open, or opens
// it as it goes, is waited for: the file is held and looked at again.
Outcome settleOutgoing(const Spot& spot, const std::string& outgoing, Outcome placed,
                       const Staged* staged, const std::string& judged,
                       const MirrorReplace::Keep& keep) {
  UniqueFd out(
      ::openat(spot.dir, outgoing.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (!out) {
    if (errno == ENOENT) return placed;
    return leaveBeside(spot, outgoing) ? placed : Outcome::failed;
  }
  if (::fstat(out.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size > kMaxKeptSize) {
    // Not what was judged (a save by rename put it there): the user's, beside the path.
    out.reset();
    return leaveBeside(spot, outgoing) ? placed : Outcome::failed;
  }
  if (placed == Outcome::failed) {
    // The path stands empty: the new file could not be made there. The old one goes back.
    putBack(spot, outgoing, out.get());
    return Outcome::failed;
  }
  if (MirrorReplace::openForWritingElsewhere(out.get())) {
    // A writer is at work on it: read once it is done.
    dispose(spot, outgoing, std::move(out), false, judged);
    return placed;
  }
  std::string bytes;
  if (!readAt(out.get(), bytes)) {
    out.reset();
    return leaveBeside(spot, outgoing) ? placed : Outcome::failed;
  }
  std::string digest = sha256Hex(bytes);
  if (digest != judged) {
    if (placed == Outcome::written && (staged ? swapBack(spot, outgoing, out.get(), *staged)
                                              : putBack(spot, outgoing, out.get()))) {
      return Outcome::left;
    }
    // Something else took the path meanwhile: the save is kept, or left beside the path under
    // a name the user sees (the next comparison takes it for an edit of its own).
    const bool kept = keep && keep(spot.path, bytes);
    if (!kept && !(holdsFile(spot.dir, outgoing, out.get()) && leaveBeside(spot, outgoing)) &&
        !keepOrLeave(spot, bytes, {})) {
      // Nowhere to go on the disk: it stays open here, tried again at every look.
      dispose(spot, outgoing, std::move(out), false, judged);
      return Outcome::failed;
    }
  }
  dispose(spot, outgoing, std::move(out), false, std::move(digest));
  return placed;
}

// The swap where the file system has no leases: `old` stands at the spot, judged; `staged`
// holds the new file.
Outcome swapUnleased(const Spot& spot, Staged& staged, const std::string& judged, int old,
                     std::string_view bytes, mode_t mode, const MirrorReplace::Keep& keep) {
  if (const auto& moment = momentAtTheSwap()) moment(spot.folder / spot.path, old);
  const int error = renameWith(spot.dir, staged.name, spot.name, RENAME_EXCHANGE);
  if (error == 0) return settleOutgoing(spot, staged.name, Outcome::written, &staged, judged, keep);
  if (error == ENOENT) return placeIfFree(spot, staged, bytes, mode);
  if (!unsupported(error)) {
    ::unlinkat(spot.dir, staged.name.c_str(), 0);
    return Outcome::failed;
  }
  // A file system that cannot swap: the judged file is moved aside first, and the new one takes
  // the path only if nothing took it meanwhile.
  const std::string aside = besideName(spot.name, kAsideMarker);
  if (::renameat(spot.dir, spot.name.c_str(), spot.dir, aside.c_str()) != 0) {
    if (errno == ENOENT) return placeIfFree(spot, staged, bytes, mode);
    ::unlinkat(spot.dir, staged.name.c_str(), 0);
    return Outcome::failed;
  }
  const Outcome placed = placeIfFree(spot, staged, bytes, mode);
  return settleOutgoing(spot, aside, placed, &staged, judged, keep);
}

// The swap under leases: `old` (leased) stands at the spot, judged; `staged` holds the new file.
Outcome swapLeased(const Spot& spot, Staged& staged, const std::string& judged, UniqueFd old,
                   std::string_view bytes, mode_t mode) {
  // The new file is leased too: an opener of it once it stands at the path shows as well.
  UniqueFd freshFd(
      ::openat(spot.dir, staged.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  const bool freshLeased = freshFd && takeLease(freshFd.get()) == Lease::held;
  if (const auto& moment = momentAtTheSwap()) moment(spot.folder / spot.path, old.get());

  const int error = renameWith(spot.dir, staged.name, spot.name, RENAME_EXCHANGE);
  if (error == ENOENT) {
    // Gone since it was read (the user moved or removed it): the new file only where nothing
    // stands.
    return placeIfFree(spot, staged, bytes, mode);
  }
  if (error != 0 && !unsupported(error)) {
    ::unlinkat(spot.dir, staged.name.c_str(), 0);
    return Outcome::failed;
  }
  if (error != 0) {
    // No atomic swap: the judged file goes aside first, and the new one takes the path only if
    // nothing took it meanwhile.
    const std::string aside = besideName(spot.name, kAsideMarker);
    if (::renameat(spot.dir, spot.name.c_str(), spot.dir, aside.c_str()) != 0) {
      if (errno == ENOENT) return placeIfFree(spot, staged, bytes, mode);
      ::unlinkat(spot.dir, staged.name.c_str(), 0);
      return Outcome::failed;
    }
    if (!holdsFile(spot.dir, aside, old.get()) || !leaseIntact(old.get())) {
      // A save by rename came between the judgement and the move, or an opener has the judged
      // file in hand: it goes back to its path (before the lease is given up, so the opener
      // finds it there).
      ::unlinkat(spot.dir, staged.name.c_str(), 0);
      putBack(spot, aside, old.get());
      return Outcome::left;
    }
    const Outcome placed = placeIfFree(spot, staged, bytes, mode);
    if (placed == Outcome::failed) {
      // The path would stand empty: the judged file goes back.
      putBack(spot, aside, old.get());
      return placed;
    }
    dispose(spot, aside, std::move(old), true, judged);
    return placed;
  }

  // `staged.name` now names what stood at the path, the path the new file.
  if (!holdsFile(spot.dir, staged.name, old.get())) {
    // A save by rename came between the judgement and the swap: it goes back to its path.
    if (renameWith(spot.dir, staged.name, spot.name, RENAME_EXCHANGE) == 0 && freshFd) {
      dispose(spot, staged.name, std::move(freshFd), freshLeased, staged.digest);
    } else {
      leaveBeside(spot, staged.name);
    }
    return Outcome::left;
  }
  if (!leaseIntact(old.get())) {
    if (freshLeased && !leaseIntact(freshFd.get())) {
      // Both have an opener: the new file stays where its opener found it, and the judged one
      // is held until its writer is done, its bytes kept then.
      giveUpLease(freshFd.get());
      giveUpLease(old.get());
      hold(spot, std::move(old), judged, true, staged.name);
      return Outcome::written;
    }
    // An opener has the judged file in hand: it goes back to its path before the opener goes
    // on, and the new file away.
    if (renameWith(spot.dir, staged.name, spot.name, RENAME_EXCHANGE) == 0) {
      if (freshFd) {
        dispose(spot, staged.name, std::move(freshFd), freshLeased, staged.digest);
      } else {
        leaveBeside(spot, staged.name);
      }
      return Outcome::left;
    }
    giveUpLease(old.get());
    hold(spot, std::move(old), judged, true, staged.name);
    return Outcome::written;
  }
  dispose(spot, staged.name, std::move(old), true, judged);
  return Outcome::written;
}

// Whether the held file may be read now: no one who reached it can still write to it.
bool settleable(const Held& file, std::uint64_t look) {
  if (!file.leased) {
    return file.look < look && !MirrorReplace::openForWritingElsewhere(file.fd.get());
  }
  if (takeLease(file.fd.get()) == Lease::busy) return false;
  giveUpLease(file.fd.get());
  return true;
}

bool heldUnder(const Held& file, const fs::path& root) {
  return file.folder.parent_path().lexically_normal() == root.lexically_normal();
}

void settleHeldFiles(const fs::path& root,
                     const std::function<MirrorReplace::Keep(const fs::path&)>& keepFor,
                     std::uint64_t look) {
  std::vector<Held> settling;
  {
    std::lock_guard guard(heldLock);
    auto& held = heldFiles();
    for (auto it = held.begin(); it != held.end();) {
      if (heldUnder(*it, root)) {
        settling.push_back(std::move(*it));
        it = held.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::vector<Held> still;
  for (auto& file : settling) {
    if (!settleable(file, look)) {
      still.push_back(std::move(file));
      continue;
    }
    Spot spot{file.dir.get(), file.folder, file.path, fs::path(file.path).filename().string()};
    std::string bytes;
    struct stat status {};
    if (::fstat(file.fd.get(), &status) != 0 || status.st_size > kMaxKeptSize ||
        !readAt(file.fd.get(), bytes)) {
      if (!file.name.empty()) leaveBeside(spot, file.name);
      continue;
    }
    if (sha256Hex(bytes) != file.judged && !keepOrLeave(spot, bytes, keepFor(file.folder))) {
      still.push_back(std::move(file));
      continue;
    }
    if (!file.name.empty() && holdsFile(spot.dir, file.name, file.fd.get())) {
      ::unlinkat(spot.dir, file.name.c_str(), 0);
    }
  }
  std::lock_guard guard(heldLock);
  for (auto& file : still) heldFiles().push_back(std::move(file));
}

}  // namespace

bool MirrorReplace::isOwnTemporaryName(std::string_view fileName) {
  return fileName.find(kAsideMarker) != std::string_view::npos ||
         fileName.find(kNewMarker) != std::string_view::npos;
}

bool MirrorReplace::openForWritingElsewhere(int fd) {
  struct stat mine {};
  if (::fstat(fd, &mine) != 0) return false;
  const std::string self = std::to_string(::getpid());
  DIR* processes = ::opendir("/proc");
  if (!processes) return false;
  bool found = false;
  while (!found) {
    const dirent* process = ::readdir(processes);
    if (!process) break;
    const std::string pid = process->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // Another account's processes cannot be looked into, nor can they write the user's files
    // but where the user let them.
    const std::string fdFolder = "/proc/" + pid + "/fd";
    const int fds = ::open(fdFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds < 0) continue;
    DIR* descriptors = ::fdopendir(fds);
    if (!descriptors) {
      ::close(fds);
      continue;
    }
    while (!found) {
      const dirent* descriptor = ::readdir(descriptors);
      if (!descriptor) break;
      const std::string number = descriptor->d_name;
      if (number.empty() || number[0] == '.') continue;
      if (pid == self && number == std::to_string(fd)) continue;
      struct stat other {};
      if (::fstatat(fds, number.c_str(), &other, 0) != 0 || other.st_dev != mine.st_dev ||
          other.st_ino != mine.st_ino) {
        continue;
      }
      // The same file: open for writing? Its flags, in octal, are on the "flags:" line.
      std::string info;
      {
        UniqueFd infoFd(
            ::open(("/proc/" + pid + "/fdinfo/" + number).c_str(), O_RDONLY | O_CLOEXEC));
        // Unreadable: taken for a writer, so nothing is written over on a guess.
        if (!infoFd || readAll(infoFd.get(), info) != 0) {
          found = true;
          continue;
        }
      }
      const auto at = info.find("flags:");
      const long flags =
          at == std::string::npos ? O_RDWR : std::strtol(info.c_str() + at + 6, nullptr, 8);
      found = (flags & O_ACCMODE) != O_RDONLY;
    }
    ::closedir(descriptors);
  }
  ::closedir(processes);
  return found;
}

MirrorReplace::Reading MirrorReplace::readAlone(int fd, const std::function<void()>& read) {
  const Lease lease = takeLease(fd);
  if (lease == Lease::busy) return Reading::shared;
  if (lease == Lease::none && openForWritingElsewhere(fd)) return Reading::shared;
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

bool MirrorReplace::isFree(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return true;
  switch (takeLease(fd.get())) {
    case Lease::busy:
      return false;
    case Lease::held:
      giveUpLease(fd.get());
      return true;
    case Lease::none:
      return !openForWritingElsewhere(fd.get());
  }
  return true;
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
  MirrorWorkCounters::countMirrorFileWritten();
  const mode_t bits = static_cast<mode_t>(mode.value_or(0644) & 0777);
  Spot spot{-1, folder, path, {}};
  const UniqueFd dir = openFolderOf(folder, path, spot.name);
  // A link or a file standing for a folder on the way is the user's, left as it is.
  if (!dir) return errno == ELOOP || errno == ENOTDIR ? Outcome::left : Outcome::failed;
  spot.dir = dir.get();
  const auto placeNew = [&] {
    Staged staged = stage(spot, bytes, bits);
    return staged.name.empty() ? Outcome::failed : placeIfFree(spot, staged, bytes, bits);
  };
  if (!judged) return placeNew();

  UniqueFd old(
      ::openat(spot.dir, spot.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!old) {
    // Gone since it was judged (an editor's save between its removal and its rename): what the
    // editor puts there next is the user's, and is not written over. A link or anything else
    // standing there is left as it is.
    if (errno != ENOENT) return errno == ELOOP ? Outcome::left : Outcome::failed;
    return placeNew();
  }
  struct stat standing {};
  if (::fstat(old.get(), &standing) != 0 || !S_ISREG(standing.st_mode) ||
      standing.st_size > kMaxKeptSize) {
    return Outcome::left;
  }
  const Lease lease = takeLease(old.get());
  // A writer or a reader holds the file open: its save comes, and the next comparison finds it.
  if (lease == Lease::busy) return Outcome::busy;
  if (lease == Lease::none && openForWritingElsewhere(old.get())) return Outcome::busy;
  std::string standingBytes;
  if (!readAt(old.get(), standingBytes)) return Outcome::failed;
  // Changed since it was judged: the user's, for the next comparison.
  if (sha256Hex(standingBytes) != *judged) return Outcome::left;

  Staged staged = stage(spot, bytes, bits);
  if (staged.name.empty()) return Outcome::failed;
  if (lease == Lease::held) return swapLeased(spot, staged, *judged, std::move(old), bytes, bits);
  return swapUnleased(spot, staged, *judged, old.get(), bytes, bits, keep);
}

MirrorReplace::Outcome MirrorReplace::remove(const fs::path& folder, const std::string& path,
                                             const std::string& judged, const Keep& keep) {
  MirrorWorkCounters::countMirrorFileWritten();
  Spot spot{-1, folder, path, {}};
  const UniqueFd dir = openFolderOf(folder, path, spot.name);
  if (!dir) {
    if (errno == ENOENT) return Outcome::written;
    return errno == ELOOP || errno == ENOTDIR ? Outcome::left : Outcome::failed;
  }
  spot.dir = dir.get();
  UniqueFd old(
      ::openat(spot.dir, spot.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!old) return errno == ENOENT ? Outcome::written : Outcome::left;
  struct stat standing {};
  if (::fstat(old.get(), &standing) != 0 || !S_ISREG(standing.st_mode) ||
      standing.st_size > kMaxKeptSize) {
    return Outcome::left;
  }
  const Lease lease = takeLease(old.get());
  if (lease == Lease::busy) return Outcome::busy;
  if (lease == Lease::none && openForWritingElsewhere(old.get())) return Outcome::busy;
  std::string standingBytes;
  if (!readAt(old.get(), standingBytes)) return Outcome::failed;
  if (sha256Hex(standingBytes) != judged) return Outcome::left;

  if (const auto& moment = momentAtTheSwap()) moment(folder / path, old.get());
  const std::string aside = besideName(spot.name, kAsideMarker);
  if (::renameat(spot.dir, spot.name.c_str(), spot.dir, aside.c_str()) != 0) {
    return errno == ENOENT ? Outcome::written : Outcome::failed;
  }
  if (lease != Lease::held) {
    old.reset();
    return settleOutgoing(spot, aside, Outcome::written, nullptr, judged, keep);
  }
  if (!holdsFile(spot.dir, aside, old.get()) || !leaseIntact(old.get())) {
    // A save by rename took the path meanwhile, or an opener has the file in hand: it goes
    // back.
    putBack(spot, aside, old.get());
    return Outcome::left;
  }
  dispose(spot, aside, std::move(old), true, judged);
  return Outcome::written;
}

void MirrorReplace::settleHeld(const fs::path& root,
                               const std::function<Keep(const fs::path&)>& keepFor) {
  settleHeldFiles(root, keepFor, ++looks);
}

void MirrorReplace::settleHeldOfThisLook(const fs::path& root,
                                         const std::function<Keep(const fs::path&)>& keepFor) {
  settleHeldFiles(root, keepFor, looks.load());
}

bool MirrorReplace::holdsFilesUnder(const fs::path& root) {
  std::lock_guard guard(heldLock);
  for (const auto& file : heldFiles()) {
    if (heldUnder(file, root)) return true;
  }
  return false;
}

bool MirrorReplace::holdsSettleableFileUnder(const fs::path& root) {
  std::lock_guard guard(heldLock);
  // The next look is a new one: what waits only for it is settleable then.
  const std::uint64_t next = looks.load() + 1;
  for (const auto& file : heldFiles()) {
    if (heldUnder(file, root) && settleable(file, next)) return true;
  }
  return false;
}

}  // namespace varno
