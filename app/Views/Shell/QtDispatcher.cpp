/*
 * Runs work on the thread this object lives in by queueing it to that thread's event loop, at once
 * or after a delay. A delayed call takes its id under the mutex on the caller's thread, then
 * queues startTimer, so the QTimer and its timers_ entry are made on the object's own thread. Work
 * is checked against closed_ when handed in and again just before it runs.
 */
#include "Views/Shell/QtDispatcher.hpp"

#include <QMetaObject>
#include <QThread>
#include <chrono>

namespace varno {

QtDispatcher::QtDispatcher() = default;

QtDispatcher::~QtDispatcher() {
  for (auto& [id, timer] : timers_) delete timer.data();
}

void QtDispatcher::post(Work work) {
  if (closed_) return;
  QMetaObject::invokeMethod(
      this,
      [this, work = std::move(work)] {
        if (!closed_) work();
      },
      Qt::QueuedConnection);
}

void QtDispatcher::close() { closed_ = true; }

DispatchToken QtDispatcher::postAfter(Duration delay, Work work) {
  if (closed_) return DispatchToken();
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
  }
  QMetaObject::invokeMethod(
      this,
      [this, id, delay, work = std::move(work)]() mutable {
        startTimer(id, delay, std::move(work));
      },
      Qt::QueuedConnection);
  return DispatchToken(id);
}

void QtDispatcher::startTimer(std::uint64_t id, Duration delay, Work work) {
  {
    std::lock_guard lock(mutex_);
    // A cancel that overtook this queued call left its id here; erasing it finds and clears the
    // mark.
    if (cancelled_.erase(id) > 0) return;
  }
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  timers_[id] = timer;
  connect(timer, &QTimer::timeout, this, [this, id, timer, work = std::move(work)] {
    // Erased before the work runs, so a cancel from inside it finds no timer to delete under the
    // running lambda.
    timers_.erase(id);
    timer->deleteLater();
    if (!closed_) work();
  });
  // Rounded up, so 1.2 ms becomes 2, not 1; a negative delay becomes 0.
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(delay);
  timer->start(static_cast<int>(std::max<std::int64_t>(0, milliseconds.count())));
}

void QtDispatcher::cancel(DispatchToken token) {
  if (!token) return;
  // On the main thread a started timer is stopped at once; otherwise (or before the timer
  // exists) the id is marked so the timer never starts.
  if (thread() == QThread::currentThread()) {
    if (const auto found = timers_.find(token.id()); found != timers_.end()) {
      delete found->second.data();
      timers_.erase(found);
      return;
    }
  }
  std::lock_guard lock(mutex_);
  cancelled_[token.id()] = true;
}

}  // namespace varno
