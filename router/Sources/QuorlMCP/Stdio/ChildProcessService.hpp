#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "QuorlMCP/Stdio/ChildProcess.hpp"

namespace varno {

// The one thread of the process that forks children and finishes off stopped ones. Forking here
// keeps children alive as long as the process (their parent-death signal fires when the thread
// that forked them ends), and the stop sequences of any number of children share its 50 ms poll
// instead of a thread each. At exit it waits until whatever is still dying has been reaped
// (at most the rest of its grace period and a kill).
class ChildProcessService {
 public:
  static ChildProcessService& instance();

  ChildProcessService();
  ~ChildProcessService();
  ChildProcessService(const ChildProcessService&) = delete;
  ChildProcessService& operator=(const ChildProcessService&) = delete;

  // Runs `job` on the service thread and waits for it; its exception is rethrown here.
  void run(std::function<void()> job);

  // Runs `job` on the service thread without waiting for it; what it throws is dropped.
  void post(std::function<void()> job);

  // Takes over a child that has been sent SIGTERM (or has ended): SIGKILL at `killAt` if it
  // still runs then, reaped as soon as it has ended.
  void adopt(std::shared_ptr<ChildProcess::State> child,
             std::chrono::steady_clock::time_point killAt);

 private:
  struct Dying {
    std::shared_ptr<ChildProcess::State> child;
    std::chrono::steady_clock::time_point killAt;
    bool killed = false;
  };

  void loop();
  void pollDying();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<void()>> jobs_;
  std::vector<Dying> dying_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace varno
