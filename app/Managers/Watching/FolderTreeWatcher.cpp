/*
 * Turns inotify events for a folder tree into rate-limited batches of paths. start() watches the
 * root and launches the thread; the thread first walks the existing folders, then loops over poll,
 * reading events and handing over what has gathered. Each watch descriptor maps to a folder path,
 * and an event's full path is that folder joined with the event's name, so the map has to follow
 * folders as they appear, move and vanish. A stop flag ends the walk and a wake signal ends the
 * poll.
 */
#include "Managers/Watching/FolderTreeWatcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make adding the watch fail if the path has meanwhile become a file
// or a symbolic link.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                     IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

bool isRealFolder(const fs::directory_entry& entry) {
  std::error_code error;
  // is_directory follows links, so a link to a folder has to be ruled out separately.
  return entry.is_directory(error) && !entry.is_symlink(error);
}

thread_local std::uint64_t watchedOnThisThread = 0;

// Seconds decide first, nanoseconds only on a tie; an equal time counts as a change, since the
// coarse clock can stamp both alike.
bool notBefore(const timespec& time, const timespec& since) {
  return time.tv_sec != since.tv_sec ? time.tv_sec > since.tv_sec : time.tv_nsec >= since.tv_nsec;
}

struct FolderListing {
  DIR* dir = nullptr;
  ~FolderListing() {
    // Closes the descriptor given to fdopendir as well.
    if (dir) ::closedir(dir);
  }
};

}  // namespace

std::uint64_t FolderTreeWatcher::foldersWatchedOnThisThread() { return watchedOnThisThread; }

FolderTreeWatcher::FolderTreeWatcher(fs::path root, std::chrono::milliseconds latency,
                                     Handler handler, std::optional<timespec> changesSince)
    : root_(std::move(root)),
      latency_(latency),
      handler_(std::move(handler)),
      changesSince_(changesSince) {}

FolderTreeWatcher::~FolderTreeWatcher() {
  // Joinable only after start() succeeded, so wake_ holds a signal here. The flag is set before
  // the trigger, so the thread is told to stop whether it is walking or polling.
  if (thread_.joinable()) {
    stopping_ = true;
    wake_->trigger();
    thread_.join();
  }
}

bool FolderTreeWatcher::start() {
  // Non-blocking, so that readEvents can read until nothing is left instead of hanging on the last
  // read.
  inotify_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  try {
    wake_.emplace();
  } catch (const std::system_error&) {
    // No descriptor left: reported below like any other failure to watch.
  }
  // File times come from the kernel's coarse clock: a change made once this returns is never
  // stamped before it.
  if (changesSince_) {
    since_ = *changesSince_;
  } else {
    ::clock_gettime(CLOCK_REALTIME_COARSE, &since_);
  }
  if (!inotify_ || !wake_ || !watchFolder(root_)) {
    inotify_.reset();
    wake_.reset();
    folders_.clear();
    return false;
  }
  // Started last: the thread uses since_ and folders_ without a lock, so both must be complete by
  // now.
  thread_ = std::thread([this] { run(); });
  return true;
}

bool FolderTreeWatcher::watchFolder(const fs::path& folder) {
  const int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), kWatchMask);
  if (wd < 0) return false;
  ++watchedOnThisThread;
  // inotify returns the same descriptor for a folder already watched, so watching it again just
  // refreshes its path.
  folders_[wd] = folder;
  return true;
}

void FolderTreeWatcher::watchBelowRoot(const fs::path& folder, Batch& changed) {
  // run() starts the walk with root_ itself; below it, each call gets a path of its own.
  const bool isRoot = &folder == &root_;
  // Listed only once it is watched: a change after the watch is an event, one before it shows
  // in the change times read here.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // From here the stream owns fd; only when fdopendir fails does it have to be closed by hand.
  FolderListing listing{::fdopendir(fd)};
  if (!listing.dir) {
    ::close(fd);
    return;
  }
  struct stat status {};
  // The root's own entries are watched since start(); below it, an entry made, removed or
  // renamed meanwhile changed its folder.
  if (!isRoot && ::fstat(fd, &status) == 0 && notBefore(status.st_ctim, since_)) {
    changed.push_back(folder.string());
  }
  while (const dirent* entry = ::readdir(listing.dir)) {
    if (stopping_) return;
    const std::string_view name(entry->d_name);
    if (name == "." || name == ".." || isAtomicWriteTemporaryName(name)) continue;
    // The entry may have vanished since it was listed.
    if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const fs::path path = folder / entry->d_name;
    if (S_ISDIR(status.st_mode)) {
      if (watchFolder(path)) watchBelowRoot(path, changed);
    } else if (!isRoot && notBefore(status.st_ctim, since_)) {
      changed.push_back(path.string());
    }
  }
}

bool FolderTreeWatcher::watchTree(const fs::path& folder, Batch* found) {
  if (!watchFolder(folder)) return false;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const auto name = it->path().filename().string();
    if (isAtomicWriteTemporaryName(name)) continue;
    // Anything made before the watch existed would otherwise go unnoticed.
    if (found) found->push_back(it->path().string());
    if (isRealFolder(*it)) watchTree(it->path(), found);
  }
  return true;
}

void FolderTreeWatcher::unwatchTree(const fs::path& folder) {
  // The map is keyed by descriptor, so finding the folders below a path takes a full scan. A moved
  // folder keeps its watch, and without this its events would carry the old path.
  for (auto it = folders_.begin(); it != folders_.end();) {
    if (isInsideOrSame(it->second, folder)) {
      ::inotify_rm_watch(inotify_.get(), it->first);
      it = folders_.erase(it);
    } else {
      ++it;
    }
  }
}

void FolderTreeWatcher::recoverFromOverflow(Batch& pending) {
  // Adds the folders whose creation events were lost; nothing is collected here because the next
  // loop reports every watched folder.
  watchTree(root_, nullptr);
  for (const auto& [wd, folder] : folders_) pending.push_back(folder.string());
  std::error_code error;
  for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
    if (!isRealFolder(*it)) pending.push_back(it->path().string());
  }
}

void FolderTreeWatcher::readEvents(Batch& pending) {
  alignas(inotify_event) char buffer[64 * 1024];
  while (true) {
    const ssize_t length = ::read(inotify_.get(), buffer, sizeof buffer);
    if (length <= 0) {
      if (length < 0 && errno == EINTR) continue;
      return;  // EAGAIN: everything read
    }
    for (ssize_t offset = 0; offset < length;) {
      // Records vary in length: a header plus `len` bytes of name. The offset moves on before any
      // `continue` below can skip it.
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);

      // Tested before the lookup, because an overflow event belongs to no watch descriptor.
      if (event->mask & IN_Q_OVERFLOW) {
        recoverFromOverflow(pending);
        continue;
      }
      const auto folder = folders_.find(event->wd);
      // Events queued before a folder was unwatched can still arrive; their path is no longer
      // known.
      if (folder == folders_.end()) continue;
      // The kernel's last word on a watch that was removed or whose folder is gone.
      if (event->mask & IN_IGNORED) {
        folders_.erase(folder);
        continue;
      }
      if (event->len == 0 || event->name[0] == '\0') {
        // The watched folder itself was deleted or moved.
        pending.push_back(folder->second.string());
        continue;
      }
      const std::string name(event->name);
      if (isAtomicWriteTemporaryName(name)) continue;
      const fs::path path = folder->second / name;
      pending.push_back(path.string());
      if (event->mask & IN_ISDIR) {
        if (event->mask & IN_MOVED_FROM) unwatchTree(path);
        // The walk may find entries whose own events are still queued, so a path can occur twice
        // in a batch.
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) watchTree(path, &pending);
      }
    }
  }
}

void FolderTreeWatcher::run() {
  using Clock = std::chrono::steady_clock;
  Batch pending;
  std::optional<Clock::time_point> lastBatch;
  watchBelowRoot(root_, pending);
  if (stopping_) return;
  if (!pending.empty()) {
    lastBatch = Clock::now();
    handler_(std::exchange(pending, Batch{}));
  }
  while (true) {
    // Waits without limit while nothing is pending.
    int timeout = -1;
    if (!pending.empty() && lastBatch) {
      // With a latency of 200 ms and the last batch 150 ms ago, this waits 50 ms. Rounding up
      // keeps a remainder of 0.4 ms from becoming 0 and spinning the loop.
      const auto wait =
          std::chrono::ceil<std::chrono::milliseconds>(*lastBatch + latency_ - Clock::now());
      // A negative timeout would make poll wait forever, so an overdue batch gets 0.
      timeout = static_cast<int>(std::max<std::int64_t>(0, wait.count()));
    }
    pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_->fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) return;
    // Stopping drops whatever is still pending.
    if (fds[1].revents != 0) return;
    if (ready > 0 && fds[0].revents != 0) readEvents(pending);

    if (pending.empty()) continue;
    const auto now = Clock::now();
    if (!lastBatch || now - *lastBatch >= latency_) {
      lastBatch = now;
      // The exchange leaves `pending` empty for the next round. The handler runs on this thread,
      // so no events are read until it returns.
      handler_(std::exchange(pending, Batch{}));
    }
  }
}

}  // namespace varno
