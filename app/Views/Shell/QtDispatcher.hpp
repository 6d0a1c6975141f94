#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <map>
#include <mutex>

#include "VarnoControlPlane/Dispatcher.hpp"

namespace varno {

// The main-thread Dispatcher over Qt's event loop. post() and postAfter() may be called from any
// thread; the work runs on the thread that made the dispatcher (the main thread).
class QtDispatcher final : public QObject, public Dispatcher {
 public:
  QtDispatcher();
  ~QtDispatcher() override;

  void post(Work work) override;
  DispatchToken postAfter(Duration delay, Work work) override;
  void cancel(DispatchToken token) override;

  // From now on nothing runs: neither work posted later nor work already queued or waiting on
  // its timer. For a dispatcher that threads living on may still post to.
  void close();

 private:
  void startTimer(std::uint64_t id, Duration delay, Work work);

  std::mutex mutex_;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, QPointer<QTimer>> timers_;  // main thread only
  std::map<std::uint64_t, bool> cancelled_;           // guarded by mutex_
  std::atomic<bool> closed_ = false;
};

}  // namespace varno
