#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varno {

// What the user is to be told of their changes to skills where the clients read them, until a
// window has shown it. The mirror finds such changes at any start and while the window is
// closed, when there is nobody to tell; each notice is kept in a small record of the store
// until the window shows it, at its next opening, once. A record that cannot be read or written
// loses no change (those are in the library or the Trash): only the telling is then left to the
// log.
//
// Notices differ in weight. One that names something of the user's that Varno kept or left (a
// Trash item, a kept copy, files left where they were) is the only road to that work and is
// never given way. Routine ones (changes taken into the library) are folded: all the changes to
// one skill reached at one place are told in one notice, however often it was saved; and past
// maxPending notices, the oldest routine ones give way.
class SkillEditNotices {
 public:
  // The most notices kept for a window; older routine ones give way (the log holds them all).
  static constexpr std::size_t maxPending = 50;

  // Changes to a skill that are now part of it in the library, nothing kept aside.
  struct TakenIntoLibrary {
    // The skill's title, and where the user reached it (the clients' links, "~/…").
    std::string skill;
    std::string where;
    // The files changed, as the skill names them.
    std::vector<std::string> paths;
  };

  // Reads what waits in `file`.
  explicit SkillEditNotices(std::filesystem::path file);

  // <home>/.agent/backups/skill-edit-notices.json, beside the mirror's own record.
  static std::filesystem::path fileIn(const std::filesystem::path& home);

  // Adds a notice of no particular weight, kept until taken; past maxPending it may give way.
  void add(std::string notice);
  // Adds a notice that names something of the user's Varno kept or left: never given way.
  void addAboutUsersWork(std::string notice);
  // Adds a routine notice, or folds it into the one waiting for the same skill and place, which
  // then names every file of both and counts as the newest.
  void add(const TakenIntoLibrary& change);

  // What waits to be shown, oldest first.
  const std::vector<std::string>& pending() const { return texts_; }
  // What a window shows now: taken, so it is shown once, here or after a restart.
  std::vector<std::string> take();

  // The alert's text for `notices`: one paragraph each.
  static std::string message(const std::vector<std::string>& notices);
  // The words of a routine notice.
  static std::string text(const TakenIntoLibrary& change);

 private:
  struct Entry {
    std::string text;
    bool aboutUsersWork = false;
    std::optional<TakenIntoLibrary> taken;
  };

  void append(Entry entry);
  // Lets the oldest notices that may give way go while there are more than maxPending.
  void keepWithinCap();
  void save();

  std::filesystem::path file_;
  std::vector<Entry> entries_;
  // The entries' texts, as pending() hands them out.
  std::vector<std::string> texts_;
};

}  // namespace varno
