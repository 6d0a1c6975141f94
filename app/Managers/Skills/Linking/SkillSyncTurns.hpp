#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace varno {

// The clients' skills folders change by one hand at a time, in the order the work was asked
// for: the sync's workers, the uninstall's removal, the restore of the user's original setup.
// And what a sync that started earlier must not undo is counted: every change of the library (a
// sync planned before it would link what the library no longer holds) and every stop (the
// automatic sync turned off, the clients' folders cleared or given back), which an automatic
// pass heeds before each entry it changes. Shared by the main thread and the workers.
class SkillSyncTurns {
 public:
  // A place in the queue, taken where the work is asked for, so the order is the asking order.
  std::uint64_t take();
  // The work of `place` will never run (its thread could not be started): its turn passes at
  // once, so no later turn waits for it.
  void giveBack(std::uint64_t place);

  // Waits for its place on construction; the next one goes once it is gone.
  class Turn {
   public:
    Turn(SkillSyncTurns& turns, std::uint64_t place);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    SkillSyncTurns& turns_;
  };

  void libraryChanged() { libraryChanges_.fetch_add(1); }
  void stop() { stops_.fetch_add(1); }
  std::uint64_t libraryChanges() const { return libraryChanges_.load(); }
  std::uint64_t stops() const { return stops_.load(); }

 private:
  std::mutex lock_;
  std::condition_variable moved_;
  // Moves on to the next place that was not given back. Holds lock_.
  void advance();

  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
  std::set<std::uint64_t> givenBack_;
  std::atomic<std::uint64_t> libraryChanges_{0};
  std::atomic<std::uint64_t> stops_{0};
};

}  // namespace varno
