#include "Managers/Skills/MirrorWorkCounters.hpp"

#include <atomic>

namespace varno {
namespace {

std::atomic<std::uint64_t> libraryFilesRead{0};
std::atomic<std::uint64_t> mirrorFilesDigested{0};
std::atomic<std::uint64_t> mirrorFilesWritten{0};
thread_local MirrorWorkCounters::Counts countedHere;

}  // namespace

MirrorWorkCounters::Counts MirrorWorkCounters::Counts::since(const Counts& earlier) const {
  return {libraryFilesRead - earlier.libraryFilesRead,
          mirrorFilesDigested - earlier.mirrorFilesDigested,
          mirrorFilesWritten - earlier.mirrorFilesWritten};
}

MirrorWorkCounters::Counts MirrorWorkCounters::now() {
  return {libraryFilesRead.load(std::memory_order_relaxed),
          mirrorFilesDigested.load(std::memory_order_relaxed),
          mirrorFilesWritten.load(std::memory_order_relaxed)};
}

MirrorWorkCounters::Counts MirrorWorkCounters::onThisThread() { return countedHere; }

void MirrorWorkCounters::countLibraryFileRead() {
  libraryFilesRead.fetch_add(1, std::memory_order_relaxed);
  ++countedHere.libraryFilesRead;
}

void MirrorWorkCounters::countMirrorFileDigested() {
  mirrorFilesDigested.fetch_add(1, std::memory_order_relaxed);
  ++countedHere.mirrorFilesDigested;
}

void MirrorWorkCounters::countMirrorFileWritten() {
  mirrorFilesWritten.fetch_add(1, std::memory_order_relaxed);
  ++countedHere.mirrorFilesWritten;
}

}  // namespace varno
