#pragma once

#include <cstdint>
#include <set>
#include <thread>

namespace varno {

// How much of the clients' skills folders this process read to plan and make its links: the
// listings of a folder, the entries they gave, and the SKILL.md files of the user's own skills
// read for the name they give. Work that must grow with the number of skills, never with its
// square, is held to it by counting, never by timing; counting costs one relaxed atomic add.
// Also which threads listed a folder, so that work meant for a worker is seen to stay off the
// window's thread.
class SkillSyncWork {
 public:
  struct Counts {
    std::uint64_t listings = 0;
    std::uint64_t entriesRead = 0;
    std::uint64_t skillFilesRead = 0;

    bool operator==(const Counts&) const = default;
    // What was counted between `earlier` and this.
    Counts since(const Counts& earlier) const;
  };

  static Counts now();
  // The threads that listed a client's skills folder since the last call, which forgets them.
  static std::set<std::thread::id> takeListingThreads();

  // Called once per listing of a folder, then once per entry it gives.
  static void countListing();
  static void countEntry();
  static void countSkillFileRead();
};

}  // namespace varno
