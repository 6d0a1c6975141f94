/*
 * Reads one path of a skills folder into a tree of SkillEntry values and flattens such a tree for
 * comparison. SkillEntry::at takes the status of the path itself, then grows the tree through
 * child() as the listing goes on, while describe() adds what each leaf is compared by. File
 * contents are not part of that pass: an entry holds a function that reads them when called.
 */
#include "Managers/Skills/SkillEntry.hpp"

#include <algorithm>
#include <system_error>

#include "QuorlMCPStore/Files/AtomicFile.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

SkillEntry::Kind kindOf(const fs::file_status& status) {
  if (!fs::exists(status)) return SkillEntry::Kind::missing;
  if (fs::is_symlink(status)) return SkillEntry::Kind::link;
  if (fs::is_regular_file(status)) return SkillEntry::Kind::file;
  if (fs::is_directory(status)) return SkillEntry::Kind::folder;
  return SkillEntry::Kind::other;
}

// Fills in what a leaf needs to be compared: a link's destination, a file's way to its bytes.
void describe(SkillEntry& entry, const fs::path& path) {
  std::error_code error;
  if (entry.kind == SkillEntry::Kind::link) {
    entry.linkDestination = fs::read_symlink(path, error);
    // Without its destination a link can't be compared, so it stops counting as one.
    if (error) entry.kind = SkillEntry::Kind::other;
  } else if (entry.kind == SkillEntry::Kind::file) {
    // The path is captured by value because the function outlives this call; it reads the file as
    // it is when asked, not as it was when listed.
    entry.bytes = [path]() -> std::optional<std::string> {
      try {
        return readFile(path);
      } catch (const FileError&) {
        return std::nullopt;
      }
    };
  }
}

}  // namespace

SkillEntry SkillEntry::at(const fs::path& path) {
  SkillEntry entry;
  entry.name = path.filename().string();
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  if (error) return entry;
  entry.kind = kindOf(status);
  if (entry.kind != Kind::folder) {
    describe(entry, path);
    return entry;
  }
  fs::recursive_directory_iterator it(path, error), end;
  // The iterator doesn't enter linked folders, so a link inside is a leaf. A failed increment ends
  // the loop and leaves its reason in `error`.
  for (; !error && it != end; it.increment(error)) {
    const auto relative = it->path().lexically_relative(path);
    SkillEntry* node = &entry;
    // Each item is placed from the root down: for "a/b/c.txt" this steps into "a", then "b", and
    // stops before the name. Starting over each time also keeps `node` valid, as adding to a list
    // can move its items.
    for (auto part = relative.begin(); part != relative.end(); ++part) {
      if (std::next(part) == relative.end()) break;
      node = &node->child(part->string(), Kind::folder);
    }
    std::error_code statusError;
    const auto itemKind = kindOf(it->symlink_status(statusError));
    auto& item = node->child(relative.filename().string(), statusError ? Kind::other : itemKind);
    describe(item, it->path());
  }
  // A partial tree would look like a folder with files removed, so what was gathered is dropped.
  if (error) {
    entry.kind = Kind::other;
    entry.children.clear();
  }
  return entry;
}

SkillEntry& SkillEntry::child(const std::string& childName, Kind childKind) {
  // A listing gives a folder's items one after another: the one wanted is most often the last.
  const auto found =
      std::find_if(children.rbegin(), children.rend(),
                   [&childName](const auto& item) { return item.name == childName; });
  if (found != children.rend()) return *found;
  SkillEntry& added = children.emplace_back();
  added.name = childName;
  added.kind = childKind;
  return added;
}

std::vector<std::pair<std::string, const SkillEntry*>> SkillEntry::leaves() const {
  std::vector<std::pair<std::string, const SkillEntry*>> found;
  std::vector<std::pair<std::string, const SkillEntry*>> pending{{"", this}};
  while (!pending.empty()) {
    // Copied, not referenced, since pop_back destroys the element.
    const auto [prefix, folder] = pending.back();
    pending.pop_back();
    for (const auto& item : folder->children) {
      const auto relative = prefix.empty() ? item.name : prefix + "/" + item.name;
      if (item.kind == Kind::folder) {
        pending.emplace_back(relative, &item);
      } else {
        found.emplace_back(relative, &item);
      }
    }
  }
  // The stack visits folders out of order. Sorting is by bytes, so "a.txt" comes before "a/b" ('.'
  // is below '/').
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return found;
}

}  // namespace varno
