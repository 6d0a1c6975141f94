#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace varno {

// What the user is to be told of their changes to skills where the clients read them, until a
// window has shown it. The mirror finds such changes at any start and while the window is
// closed, when there is nobody to tell; each notice is kept in a small record of the store
// until the window shows it, at its next opening, once. A record that cannot be read or written
// loses no change (those are in the library or the Trash): only the telling is then left to the
// log.
class SkillEditNotices {
 public:
  // The most notices kept for a window; older ones give way (the log holds them all).
  static constexpr std::size_t maxPending = 50;

  // Reads what waits in `file`.
  explicit SkillEditNotices(std::filesystem::path file);

  // <home>/.agent/backups/skill-edit-notices.json, beside the mirror's own record.
  static std::filesystem::path fileIn(const std::filesystem::path& home);

  // Adds a notice, kept until taken.
  void add(std::string notice);
  // What waits to be shown, oldest first.
  const std::vector<std::string>& pending() const { return pending_; }
  // What a window shows now: taken, so it is shown once, here or after a restart.
  std::vector<std::string> take();

  // The alert's text for `notices`: one paragraph each.
  static std::string message(const std::vector<std::string>& notices);

 private:
  void save() const;

  std::filesystem::path file_;
  std::vector<std::string> pending_;
};

}  // namespace varno
