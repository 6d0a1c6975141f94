/*
 * Builds the message for a skill that was kept because some of its files cannot go to the Trash.
 * Each file is looked at again on disk to find a reason, and whether links, other files or both
 * turned up decides the advice at the end.
 */
#include "Managers/Trash/DeleteFailureText.hpp"

#include <system_error>

#include "Managers/Skills/SkillFolderFiles.hpp"
#include "Support/HomePath.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;

// What keeps one file of a skill's folder out of the Trash, as it is now; whether it is a link.
std::string whyLeftOut(const fs::path& file, bool& isLink) {
  std::error_code error;
  // Looks at the link itself; following it would report on the target and hide that a link is the
  // cause.
  const fs::file_status status = fs::symlink_status(file, error);
  isLink = !error && fs::is_symlink(status);
  if (isLink) {
    const fs::path target = fs::read_symlink(file, error);
    return error ? "a link" : "a link to " + target.string();
  }
  if (error || !fs::exists(status)) return "gone or unreadable";
  if (!fs::is_regular_file(status)) return "not a plain file";
  const std::uintmax_t size = fs::file_size(file, error);
  // A failed file_size returns the largest possible value, so the error is checked first or the
  // file would be called too large.
  if (!error && size > SkillFolderFiles::maxFileBytes) {
    return "over " + std::to_string(SkillFolderFiles::maxFileBytes / (1024 * 1024)) + " MiB";
  }
  // Nothing about the file alone explains it, so the cause is the total or a failed read.
  return "too much with the rest of the skill, or unreadable";
}

}  // namespace

std::string keptBecauseFilesNotTrashed(const std::string& name, const fs::path& folder,
                                       const std::vector<std::string>& files) {
  std::string named;
  bool links = false;
  bool others = false;
  for (std::size_t index = 0; index < files.size(); ++index) {
    bool isLink = false;
    const std::string why = whyLeftOut(folder / files[index], isLink);
    (isLink ? links : others) = true;
    // The last name is joined with "and", the earlier ones with commas: three files read "a (…), b
    // (…) and c (…)".
    if (index > 0) named += index + 1 == files.size() ? " and " : ", ";
    named += files[index] + " (" + why + ")";
  }
  const bool one = files.size() == 1;
  std::string remedy;
  if (links && !others) {
    remedy = one ? "Replace the link with a copy of what it leads to, or move it out of that folder"
                 : "Replace each link with a copy of what it leads to, or move it out of that "
                   "folder";
  } else if (links) {
    remedy =
        "Replace each link with a copy of what it leads to, and move the other files out "
        "of that folder";
  } else {
    remedy = one ? "Move it out of that folder" : "Move them out of that folder";
  }
  return "\u201c" + name + "\u201d was kept: the Trash cannot hold " + named + " in its folder " +
         tildePath(folder) + ", so Varno did not delete it. " + remedy + ", then delete \u201c" +
         name + "\u201d again.";
}

}  // namespace varno
