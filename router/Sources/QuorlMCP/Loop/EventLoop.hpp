#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "QuorlMCPStore/Files/FdIO.hpp"

struct epoll_event;

namespace varno {

// One thread's epoll loop: descriptors watched for input, and tasks posted from other threads
// (woken through an eventfd). Whoever calls run() is the loop thread; handlers and tasks run
// there, one at a time, so work done in them needs no hand-off to answer. Nothing that can
// block for long belongs in a handler: such work goes to a thread of its own and posts its
// result back.
class EventLoop {
 public:
  using Handler = std::function<void()>;
  using WatchId = std::uint64_t;

  EventLoop();  // throws std::system_error when epoll or the eventfd cannot be had
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Runs `onReadable` on the loop thread whenever `fd` can be read (or has hung up) until
  // unwatch(). The descriptor stays the caller's; keep it open until unwatch() has returned.
  // A descriptor epoll cannot watch (a regular file, as standard input may be) counts as always
  // readable. Safe from any thread.
  WatchId watch(int fd, Handler onReadable);

  // Once this returns, the handler is not running on another thread and never runs again, so
  // the descriptor may be closed. From any thread, the handler itself included; whether the
  // loop runs or not.
  void unwatch(WatchId id);

  // Runs `task` on the loop thread soon, after what is already posted. Tasks left when the
  // loop stops for good are dropped.
  void post(Handler task);

  // Handles events and tasks until `done()` holds (checked after each round) or `limit`
  // passes; true when `done()` held. `done` runs on the loop thread.
  bool runUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration limit =
                                                       std::chrono::steady_clock::duration::max());

  // Whether the caller is the thread that runs (or last ran) the loop.
  bool isLoopThread() const;

  // While `expectingSoon()` holds (asked on the loop thread), the loop looks for events for up
  // to `budget` before it sleeps: an answer due within microseconds is then read without the
  // wake-up, which costs a few tens of microseconds on some machines. Never on a single
  // processor, where looking would only keep the answer's writer from running. Set before run.
  void pollBeforeSleeping(std::function<bool()> expectingSoon, std::chrono::microseconds budget);

 private:
  struct Watch {
    std::recursive_mutex running;  // held while the handler runs; unwatch() waits on it
    bool active = true;
    int fd = -1;
    bool polled = false;  // in the epoll set (else always ready)
    Handler handler;
  };

  void runRound(int timeoutMs);
  // epoll_wait, first looked at without sleeping for up to the polling budget when asked to.
  int waitForEvents(epoll_event* events, int capacity, int timeoutMs);
  void dispatch(WatchId id);
  void runPosted();

  UniqueFd epoll_;
  UniqueFd wake_;
  std::atomic<std::thread::id> loopThread_{};

  mutable std::mutex mutex_;
  std::map<WatchId, std::shared_ptr<Watch>> watches_;
  std::vector<WatchId> alwaysReady_;  // not in the epoll set: run every round
  WatchId nextId_ = 1;
  std::deque<Handler> posted_;
  std::function<bool()> expectingSoon_;
  std::chrono::microseconds pollBudget_{0};
};

}  // namespace varno
