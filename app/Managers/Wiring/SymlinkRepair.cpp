/*
 * Decides whether a symbolic link leads to a given target and rebuilds it when it does not. The
 * check compares paths as text without following them, so ensure clears and remakes only a link
 * that fails it.
 */
#include "Managers/Wiring/SymlinkRepair.hpp"

#include <system_error>

namespace fs = std::filesystem;

namespace varno::SymlinkRepair {
namespace {

std::string standardized(const fs::path& path) {
  // lexically_normal keeps a trailing slash, so "/a/b/" and "/a/b" would otherwise differ.
  auto text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

bool isHealthy(const fs::path& link, const fs::path& target) {
  std::error_code error;
  const auto destination = fs::read_symlink(link, error);
  if (error) return false;
  const auto resolved = destination.is_absolute() ? destination : link.parent_path() / destination;
  return standardized(resolved) == standardized(target);
}

void ensure(const fs::path& link, const fs::path& target, const BackUp& backUp) {
  if (isHealthy(link, target)) return;

  const auto folder = link.parent_path();
  if (!folder.empty()) fs::create_directories(folder);

  // symlink_status looks at the link itself, so a dangling one is still found and removed.
  const auto status = fs::symlink_status(link);
  if (fs::is_symlink(status)) {
    fs::remove(link);
  } else if (fs::exists(status)) {
    backUp(link);
    fs::remove_all(link);
  }
  fs::create_symlink(fs::absolute(target), link);
}

}  // namespace varno::SymlinkRepair
