#include "QuorlMCPRouterExecutable/RouterStoreWatcher.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "QuorlMCPStore/McpLog.hpp"

namespace varno {
namespace {

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

RouterStoreWatcher::RouterStoreWatcher(std::filesystem::path fileURL,
                                       std::function<void()> onChange,
                                       std::chrono::milliseconds debounce)
    : fileURL_(std::move(fileURL)), onChange_(std::move(onChange)), debounce_(debounce) {
  lastModificationTime_ = currentModificationTime();
}

RouterStoreWatcher::~RouterStoreWatcher() { stop(); }

RouterStoreWatcher::ModificationTime RouterStoreWatcher::currentModificationTime() const {
  struct stat info {};
  if (::stat(fileURL_.c_str(), &info) != 0) return std::nullopt;
  return info.st_mtim;
}

void RouterStoreWatcher::start() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return;

  const std::filesystem::path folder = fileURL_.parent_path();
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);

  UniqueFd inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  // Entries added, removed or renamed: what a replace by rename or a deletion does.
  if (!inotify ||
      ::inotify_add_watch(inotify.get(), folder.c_str(),
                          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    mcpLog("[Watcher] Failed to open parent directory: " + folder.string());
    return;
  }
  try {
    stopSignal_ = std::make_shared<StopSignal>();
  } catch (const std::system_error&) {
    mcpLog("[Watcher] Failed to open parent directory: " + folder.string());
    return;
  }
  thread_ = std::thread([this, inotify = std::move(inotify), stop = stopSignal_]() mutable {
    run(std::move(inotify), std::move(stop));
  });
  mcpLog("[Watcher] Started watching: " + fileURL_.filename().string() +
         " (via parent: " + folder.string() + ")");
}

void RouterStoreWatcher::stop() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    if (stopSignal_) {
      stopSignal_->trigger();
      stopSignal_.reset();
    }
    thread = std::move(thread_);
  }
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // stop from within onChange: the loop sees the signal and ends by itself
  } else {
    thread.join();
  }
}

void RouterStoreWatcher::run(UniqueFd inotify, std::shared_ptr<const StopSignal> stop) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> due;  // when the pending check runs
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    int timeout = -1;
    if (due) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    pollfd entries[2] = {{inotify.get(), POLLIN, 0}, {stop->fd(), POLLIN, 0}};
    const int ready = ::poll(entries, 2, timeout);
    if (ready < 0 && errno != EINTR) return;
    if (entries[1].revents != 0) return;
    if (ready > 0 && entries[0].revents != 0) {
      // Drain every queued event; each burst only moves the check later.
      while (::read(inotify.get(), buffer, sizeof buffer) > 0) {
      }
      due = Clock::now() + debounce_;
      continue;
    }
    if (due && Clock::now() >= *due) {
      due.reset();
      check();
    }
  }
}

void RouterStoreWatcher::check() {
  const ModificationTime current = currentModificationTime();
  const bool unchanged =
      (!current && !lastModificationTime_) ||
      (current && lastModificationTime_ && sameTime(*current, *lastModificationTime_));
  if (unchanged) return;
  lastModificationTime_ = current;
  mcpLog("[Watcher] Configuration change detected for " + fileURL_.filename().string());
  onChange_();
}

}  // namespace varno
