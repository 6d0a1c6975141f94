/*
 * Lists a folder tree depth first without recursion. walk() keeps the names still to visit on its
 * own stack and hands each item to a callback, whose answer decides whether the walk enters the
 * item, passes it by or drops the rest of its folder. items() is the same walk, collecting what it
 * meets. A Count puts itself into a pointer shared by the process; walk() reports to it once at
 * the start and, when it finishes, with its item total.
 */
#include "Managers/Onboarding/TreeWalk.hpp"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace varno::TreeWalk {
namespace {

namespace fs = std::filesystem;

std::atomic<Count*> activeCount{nullptr};

// The names in a folder, ascending; nullopt when it cannot be opened.
std::optional<std::vector<std::string>> names(const fs::path& folder) {
  // A read error midway makes the iterator the end iterator, so the names found up to then are
  // returned.
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  std::vector<std::string> found;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    found.push_back(it->path().filename().string());
  }
  // The system gives names in no set order; sorting by byte value makes walks repeatable ("Z"
  // comes before "a").
  std::sort(found.begin(), found.end());
  return found;
}

fs::file_type typeOf(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return fs::file_type::regular;
    case S_IFDIR:
      return fs::file_type::directory;
    case S_IFLNK:
      return fs::file_type::symlink;
    case S_IFBLK:
      return fs::file_type::block;
    case S_IFCHR:
      return fs::file_type::character;
    case S_IFIFO:
      return fs::file_type::fifo;
    case S_IFSOCK:
      return fs::file_type::socket;
    default:
      return fs::file_type::unknown;
  }
}

}  // namespace

Count::Count() { activeCount.store(this); }

Count::~Count() { activeCount.store(nullptr); }

std::map<fs::path, int> Count::byRoot() const {
  std::lock_guard guard(lock_);
  return byRoot_;
}

std::map<fs::path, long long> Count::itemsByRoot() const {
  std::lock_guard guard(lock_);
  return itemsByRoot_;
}

void Count::note(const fs::path& root) {
  if (Count* count = activeCount.load()) {
    std::lock_guard guard(count->lock_);
    // Normalized, so "a/./b" and "a/b" share one counter.
    ++count->byRoot_[root.lexically_normal()];
  }
}

void Count::noteItems(const fs::path& root, long long items) {
  if (Count* count = activeCount.load()) {
    std::lock_guard guard(count->lock_);
    count->itemsByRoot_[root.lexically_normal()] += items;
  }
}

bool walk(const fs::path& root, const std::function<Next(const Item&)>& visit) {
  // Noted before opening, so a root that cannot be opened counts as a walk too.
  Count::note(root);
  auto top = names(root);
  if (!top) return false;
  long long listed = 0;
  // Pending names, the last one next, each with the relative path of its folder.
  std::vector<std::pair<std::string, std::string>> pending;
  // Pushes in reverse, so the first name is popped first: for "a", "b" the stack ends in "a", and
  // what "a" holds is pushed above "b" and visited before it.
  const auto push = [&pending](const std::string& folder, const std::vector<std::string>& list) {
    for (auto name = list.rbegin(); name != list.rend(); ++name) {
      pending.emplace_back(folder, *name);
    }
  };
  push("", *top);
  while (!pending.empty()) {
    auto [folder, name] = std::move(pending.back());
    pending.pop_back();
    Item item;
    item.relativePath = folder.empty() ? name : folder + "/" + name;
    item.path = root / item.relativePath;
    ++listed;
    // A link reports itself as a link, so the folder test below keeps the walk out of it. On
    // failure the item is still visited, without a status, and not entered.
    if (::fstatat(AT_FDCWD, item.path.c_str(), &item.info, AT_SYMLINK_NOFOLLOW) == 0) {
      item.status = fs::file_status(typeOf(item.info.st_mode),
                                    static_cast<fs::perms>(item.info.st_mode & 07777));
    }
    const Next next = visit(item);
    if (next == Next::skipTheRestOfItsFolder) {
      // Its folder's names are the last pushed ones still pending.
      while (!pending.empty() && pending.back().first == folder) pending.pop_back();
      continue;
    }
    if (next == Next::goOn && item.status && fs::is_directory(*item.status)) {
      if (auto inside = names(item.path)) push(item.relativePath, *inside);
    }
  }
  Count::noteItems(root, listed);
  return true;
}

std::optional<std::vector<Item>> items(const fs::path& root) {
  std::vector<Item> walked;
  if (!walk(root, [&walked](const Item& item) {
        walked.push_back(item);
        return Next::goOn;
      })) {
    return std::nullopt;
  }
  return walked;
}

}  // namespace varno::TreeWalk
