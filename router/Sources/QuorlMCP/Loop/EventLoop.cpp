#include "QuorlMCP/Loop/EventLoop.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace varno {
namespace {

// The eventfd's watch id: never handed out by watch().
constexpr EventLoop::WatchId kWakeId = 0;

}  // namespace

EventLoop::EventLoop()
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!epoll_ || !wake_) throw std::system_error(errno, std::system_category(), "event loop");
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kWakeId;
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &event) != 0) {
    throw std::system_error(errno, std::system_category(), "event loop");
  }
}

EventLoop::~EventLoop() = default;

EventLoop::WatchId EventLoop::watch(int fd, Handler onReadable) {
  auto entry = std::make_shared<Watch>();
  entry->handler = std::move(onReadable);
  entry->fd = fd;
  std::lock_guard lock(mutex_);
  const WatchId id = nextId_++;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = id;
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) != 0) {
    if (errno != EPERM) throw std::system_error(errno, std::system_category(), "event loop watch");
    alwaysReady_.push_back(id);  // a file: a read never waits
  } else {
    entry->polled = true;
  }
  watches_.emplace(id, std::move(entry));
  return id;
}

void EventLoop::unwatch(WatchId id) {
  std::shared_ptr<Watch> entry;
  {
    std::lock_guard lock(mutex_);
    const auto found = watches_.find(id);
    if (found == watches_.end()) return;
    entry = std::move(found->second);
    watches_.erase(found);
    std::erase(alwaysReady_, id);
    // The descriptor is still open here (the caller closes it afterwards), so it can be taken
    // out of the set by its number.
    if (entry->polled) (void)::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, entry->fd, nullptr);
  }
  // Its handler may be running right now: wait for that to end.
  // The handler's own function object is only let go with the last reference to the entry,
  // never while it runs.
  std::lock_guard running(entry->running);
  entry->active = false;
}

void EventLoop::post(Handler task) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
}

bool EventLoop::isLoopThread() const { return loopThread_.load() == std::this_thread::get_id(); }

void EventLoop::pollBeforeSleeping(std::function<bool()> expectingSoon,
                                   std::chrono::microseconds budget) {
  if (std::thread::hardware_concurrency() < 2) return;
  expectingSoon_ = std::move(expectingSoon);
  pollBudget_ = budget;
}

int EventLoop::waitForEvents(epoll_event* events, int capacity, int timeoutMs) {
  if (timeoutMs != 0 && expectingSoon_ && expectingSoon_()) {
    const auto until = std::chrono::steady_clock::now() + pollBudget_;
    do {
      const int count = ::epoll_wait(epoll_.get(), events, capacity, 0);
      if (count != 0) return count;
    } while (std::chrono::steady_clock::now() < until);
  }
  return ::epoll_wait(epoll_.get(), events, capacity, timeoutMs);
}

bool EventLoop::runUntil(const std::function<bool()>& done,
                         std::chrono::steady_clock::duration limit) {
  loopThread_.store(std::this_thread::get_id());
  using Clock = std::chrono::steady_clock;
  const bool bounded = limit != Clock::duration::max();
  const auto deadline = bounded ? Clock::now() + limit : Clock::time_point::max();
  for (;;) {
    runPosted();
    if (done()) return true;
    int timeoutMs = -1;
    if (bounded) {
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      timeoutMs = static_cast<int>(
          std::min<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 1000));
    }
    runRound(timeoutMs);
  }
}

void EventLoop::runRound(int timeoutMs) {
  std::vector<WatchId> ready;
  {
    std::lock_guard lock(mutex_);
    ready = alwaysReady_;
  }
  epoll_event events[64];
  const int count = waitForEvents(events, 64, ready.empty() ? timeoutMs : 0);
  for (int index = 0; index < count; ++index) {
    const WatchId id = events[index].data.u64;
    if (id == kWakeId) {
      std::uint64_t value = 0;
      (void)!::read(wake_.get(), &value, sizeof value);
      continue;  // the posted tasks run at the top of the next round
    }
    dispatch(id);
  }
  for (const WatchId id : ready) dispatch(id);
}

void EventLoop::dispatch(WatchId id) {
  std::shared_ptr<Watch> entry;
  {
    std::lock_guard lock(mutex_);
    const auto found = watches_.find(id);
    if (found == watches_.end()) return;  // unwatched by an earlier handler of this round
    entry = found->second;
  }
  std::lock_guard running(entry->running);
  if (!entry->active) return;
  try {
    entry->handler();
  } catch (...) {
    // Handlers report their own failures; one that throws must not end the loop.
  }
}

void EventLoop::runPosted() {
  for (;;) {
    std::deque<Handler> tasks;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return;
      tasks.swap(posted_);
    }
    for (Handler& task : tasks) {
      try {
        task();
      } catch (...) {
        // As for handlers: the loop goes on.
      }
    }
  }
}

}  // namespace varno
