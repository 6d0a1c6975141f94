/*
 * Keeps two tallies of file work, one in process-wide atomics and one in a thread-local record,
 * and a running sum of rendered bytes with its high-water mark. The count functions hand their
 * pair of counters to one helper, which adds to both and then calls the installed watcher, if
 * there is one, on the same thread. The byte sum follows the lifetime of HeldRendering objects.
 * Relaxed ordering keeps each number exact but orders nothing else between threads.
 */
#include "Managers/Skills/MirrorWorkCounters.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace varno {
namespace {

std::atomic<std::uint64_t> libraryFilesRead{0};
std::atomic<std::uint64_t> libraryFilesJudged{0};
std::atomic<std::uint64_t> mirrorFilesDigested{0};
std::atomic<std::uint64_t> mirrorFilesWritten{0};
thread_local MirrorWorkCounters::Counts countedHere;
std::atomic<std::uint64_t> renderedHeld{0};
std::atomic<std::uint64_t> renderedHeldMost{0};

// Lets counting skip the mutex while nobody watches; the pointer below is what decides whether a
// call is made.
std::atomic<bool> watched{false};
std::mutex watcherLock;
std::shared_ptr<const MirrorWorkCounters::Watcher> currentWatcher;

void counted(std::atomic<std::uint64_t>& inAll, std::uint64_t& here,
             MirrorWorkCounters::Work work) {
  inAll.fetch_add(1, std::memory_order_relaxed);
  ++here;
  if (!watched.load(std::memory_order_relaxed)) return;
  // This copy keeps the function alive while it runs, even if watch() replaces it meanwhile. So an
  // old watcher may still be running after watch() has returned.
  std::shared_ptr<const MirrorWorkCounters::Watcher> watcher;
  {
    const std::lock_guard<std::mutex> held(watcherLock);
    watcher = currentWatcher;
  }
  // Outside the lock: the watcher may wait for another thread that counts too.
  if (watcher && *watcher) (*watcher)(work);
}

}  // namespace

MirrorWorkCounters::Counts MirrorWorkCounters::Counts::since(const Counts& earlier) const {
  // The fields are unsigned, so `earlier` must really be the earlier snapshot: 5 - 3 gives 2, but
  // 3 - 5 wraps to a huge number.
  return {libraryFilesRead - earlier.libraryFilesRead,
          libraryFilesJudged - earlier.libraryFilesJudged,
          mirrorFilesDigested - earlier.mirrorFilesDigested,
          mirrorFilesWritten - earlier.mirrorFilesWritten};
}

MirrorWorkCounters::Counts MirrorWorkCounters::now() {
  // Four separate loads, so a snapshot taken while other threads count may mix slightly different
  // moments.
  return {libraryFilesRead.load(std::memory_order_relaxed),
          libraryFilesJudged.load(std::memory_order_relaxed),
          mirrorFilesDigested.load(std::memory_order_relaxed),
          mirrorFilesWritten.load(std::memory_order_relaxed)};
}

MirrorWorkCounters::Counts MirrorWorkCounters::onThisThread() { return countedHere; }

void MirrorWorkCounters::countLibraryFileRead() {
  counted(libraryFilesRead, countedHere.libraryFilesRead, Work::libraryFileRead);
}

void MirrorWorkCounters::countLibraryFileJudged() {
  counted(libraryFilesJudged, countedHere.libraryFilesJudged, Work::libraryFileJudged);
}

void MirrorWorkCounters::countMirrorFileDigested() {
  counted(mirrorFilesDigested, countedHere.mirrorFilesDigested, Work::mirrorFileDigested);
}

void MirrorWorkCounters::countMirrorFileWritten() {
  counted(mirrorFilesWritten, countedHere.mirrorFilesWritten, Work::mirrorFileWritten);
}

MirrorWorkCounters::HeldRendering::HeldRendering(std::uint64_t bytes) : bytes_(bytes) {
  // fetch_add returns the sum before the add: with 100 held and 50 new bytes it returns 100, and
  // `held` becomes 150.
  const std::uint64_t held = renderedHeld.fetch_add(bytes_, std::memory_order_relaxed) + bytes_;
  std::uint64_t most = renderedHeldMost.load(std::memory_order_relaxed);
  // A failed exchange reloads `most`. If another thread has raised the mark to 200 meanwhile, a
  // `held` of 150 ends the loop and the higher mark stays.
  while (held > most &&
         !renderedHeldMost.compare_exchange_weak(most, held, std::memory_order_relaxed)) {
  }
}

MirrorWorkCounters::HeldRendering::~HeldRendering() {
  renderedHeld.fetch_sub(bytes_, std::memory_order_relaxed);
}

std::uint64_t MirrorWorkCounters::renderedBytesHeld() {
  return renderedHeld.load(std::memory_order_relaxed);
}

std::uint64_t MirrorWorkCounters::mostRenderedBytesHeld() {
  return renderedHeldMost.load(std::memory_order_relaxed);
}

void MirrorWorkCounters::resetMostRenderedBytesHeld() {
  renderedHeldMost.store(renderedHeld.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void MirrorWorkCounters::watch(Watcher watcher) {
  // Read before the move below, which leaves `watcher` in an unspecified state.
  const bool any = static_cast<bool>(watcher);
  {
    const std::lock_guard<std::mutex> held(watcherLock);
    currentWatcher = any ? std::make_shared<const Watcher>(std::move(watcher)) : nullptr;
  }
  watched.store(any, std::memory_order_relaxed);
}

}  // namespace varno
