#pragma once

#include <cstdint>
#include <functional>

namespace varno {

// How much file work the skills mirror did: the library's files read for a render, the library's
// files judged for a take-back of the user's edit (the last look before it is written), the
// mirror's files digested to judge them, and the mirror's files written or removed. In all and
// by the calling thread, so a test can tell a render on the window's thread from one on a
// worker. Counting costs one relaxed atomic add and one thread-local add, and one relaxed load
// while nobody watches.
//
// Beside the work, what a render holds in memory: the bytes of the rendered files it holds at
// once, and the most it held, so the cost of a large library is counted rather than guessed from
// the process's size.
class MirrorWorkCounters {
 public:
  enum class Work { libraryFileRead, libraryFileJudged, mirrorFileDigested, mirrorFileWritten };

  struct Counts {
    std::uint64_t libraryFilesRead = 0;
    std::uint64_t libraryFilesJudged = 0;
    std::uint64_t mirrorFilesDigested = 0;
    std::uint64_t mirrorFilesWritten = 0;

    bool operator==(const Counts&) const = default;
    // What was counted between `earlier` and this.
    Counts since(const Counts& earlier) const;
    std::uint64_t total() const {
      return libraryFilesRead + libraryFilesJudged + mirrorFilesDigested + mirrorFilesWritten;
    }
  };

  static Counts now();
  static Counts onThisThread();

  static void countLibraryFileRead();
  static void countLibraryFileJudged();
  static void countMirrorFileDigested();
  static void countMirrorFileWritten();

  // Counts `bytes` of rendered files as held for as long as it lives.
  class HeldRendering {
   public:
    explicit HeldRendering(std::uint64_t bytes);
    ~HeldRendering();
    HeldRendering(const HeldRendering&) = delete;
    HeldRendering& operator=(const HeldRendering&) = delete;

   private:
    std::uint64_t bytes_;
  };
  // The rendered bytes held now, by every thread.
  static std::uint64_t renderedBytesHeld();
  // The most rendered bytes held at once since the last reset (or the start).
  static std::uint64_t mostRenderedBytesHeld();
  // Starts the high-water mark again from what is held now.
  static void resetMostRenderedBytesHeld();

  // Called on the counting thread with each piece of work as it is counted, until replaced (an
  // empty one stops it): a test's window on where a render is, to act there.
  using Watcher = std::function<void(Work)>;
  static void watch(Watcher watcher);
};

}  // namespace varno
