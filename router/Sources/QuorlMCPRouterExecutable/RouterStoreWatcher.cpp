#include "QuorlMCPRouterExecutable/RouterStoreWatcher.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>

#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"

namespace varno {
namespace {

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

// One start's descriptors and watches. Shared with the thread of a watcher that runs its own
// loop, which may outlive a stop called from within `onChange`.
struct RouterStoreWatcher::Watching {
  EventLoop* loop = nullptr;
  std::unique_ptr<EventLoop> ownLoop;  // set when the watcher runs a loop of its own
  std::thread thread;                  // runs ownLoop
  std::atomic<bool> stopping{false};
  UniqueFd inotify;
  UniqueFd timer;  // armed for the end of the quiet time after the latest folder event
  EventLoop::WatchId inotifyWatch = 0;
  EventLoop::WatchId timerWatch = 0;
};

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

void RouterStoreWatcher::start(EventLoop& loop) { startOn(loop, nullptr); }

void RouterStoreWatcher::start() {
  std::unique_ptr<EventLoop> own;
  try {
    own = std::make_unique<EventLoop>();
  } catch (const std::system_error&) {
    mcpLog("[Watcher] Failed to open parent directory: " + fileURL_.parent_path().string());
    return;
  }
  EventLoop& loop = *own;
  startOn(loop, std::move(own));
}

void RouterStoreWatcher::startOn(EventLoop& loop, std::unique_ptr<EventLoop> ownLoop) {
  std::lock_guard lock(mutex_);
  if (watching_) return;

  const std::filesystem::path folder = fileURL_.parent_path();
  auto failed = [&] { mcpLog("[Watcher] Failed to open parent directory: " + folder.string()); };
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);

  auto watching = std::make_shared<Watching>();
  watching->inotify = UniqueFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  watching->timer = UniqueFd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
  // Entries added, removed or renamed: what a replace by rename or a deletion does. And the end
  // of a write into a file of the folder, for the watched file rewritten in place (an editor
  // saving over it): its end is when the new content is whole.
  if (!watching->inotify || !watching->timer ||
      ::inotify_add_watch(
          watching->inotify.get(), folder.c_str(),
          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR) < 0) {
    failed();
    return;
  }

  Watching* raw = watching.get();
  const auto quietTime = std::chrono::duration_cast<std::chrono::nanoseconds>(debounce_).count();
  try {
    raw->inotifyWatch =
        loop.watch(raw->inotify.get(), [raw, quietTime, name = fileURL_.filename().string()] {
          // Drain every queued event; each burst only moves the check later. Writes ending in the
          // folder's other files (the call log, the usage counts, temporaries) are no reason.
          alignas(inotify_event) char buffer[16384];
          bool any = false;
          ssize_t count = 0;
          while ((count = ::read(raw->inotify.get(), buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= count;) {
              const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
              at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
              if ((event->mask & IN_CLOSE_WRITE) == 0 || (event->len > 0 && name == event->name)) {
                any = true;
              }
            }
          }
          if (!any) return;
          itimerspec due{};
          due.it_value.tv_sec = static_cast<time_t>(quietTime / 1'000'000'000);
          due.it_value.tv_nsec = static_cast<long>(quietTime % 1'000'000'000);
          if (due.it_value.tv_sec == 0 && due.it_value.tv_nsec == 0) due.it_value.tv_nsec = 1;
          (void)::timerfd_settime(raw->timer.get(), 0, &due, nullptr);
        });
    raw->timerWatch = loop.watch(raw->timer.get(), [this, raw] {
      std::uint64_t expirations = 0;
      if (::read(raw->timer.get(), &expirations, sizeof expirations) != sizeof expirations) return;
      if (!raw->stopping) check();
    });
    raw->loop = &loop;
    if (ownLoop) {
      raw->ownLoop = std::move(ownLoop);
      raw->thread = std::thread(
          [watching] { watching->ownLoop->runUntil([&] { return watching->stopping.load(); }); });
    }
  } catch (const std::system_error&) {
    if (raw->inotifyWatch != 0) loop.unwatch(raw->inotifyWatch);
    if (raw->timerWatch != 0) loop.unwatch(raw->timerWatch);
    failed();
    return;
  }
  watching_ = std::move(watching);
  mcpLog("[Watcher] Started watching: " + fileURL_.filename().string() +
         " (via parent: " + folder.string() + ")");
}

void RouterStoreWatcher::stop() {
  std::shared_ptr<Watching> watching;
  {
    std::lock_guard lock(mutex_);
    watching = std::move(watching_);
  }
  if (!watching) return;
  watching->stopping = true;
  // Waits for a handler running on another thread; from within onChange it returns at once.
  watching->loop->unwatch(watching->inotifyWatch);
  watching->loop->unwatch(watching->timerWatch);
  if (!watching->thread.joinable()) return;
  watching->ownLoop->post([] {});  // wakes the loop to see `stopping`
  if (watching->thread.get_id() == std::this_thread::get_id()) {
    watching->thread.detach();  // stop from within onChange: the loop ends by itself
  } else {
    watching->thread.join();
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
