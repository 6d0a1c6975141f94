#pragma once

#include <cstdint>

namespace varno {

// How much file work the skills mirror did: the library's files read for a render, the mirror's
// files digested to judge them, and the mirror's files written or removed. In all and by the
// calling thread, so a test can tell a render on the window's thread from one on a worker.
// Counting costs one relaxed atomic add and one thread-local add.
class MirrorWorkCounters {
 public:
  struct Counts {
    std::uint64_t libraryFilesRead = 0;
    std::uint64_t mirrorFilesDigested = 0;
    std::uint64_t mirrorFilesWritten = 0;

    bool operator==(const Counts&) const = default;
    // What was counted between `earlier` and this.
    Counts since(const Counts& earlier) const;
    std::uint64_t total() const {
      return libraryFilesRead + mirrorFilesDigested + mirrorFilesWritten;
    }
  };

  static Counts now();
  static Counts onThisThread();

  static void countLibraryFileRead();
  static void countMirrorFileDigested();
  static void countMirrorFileWritten();
};

}  // namespace varno
