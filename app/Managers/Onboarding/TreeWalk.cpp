#include "Managers/Onboarding/TreeWalk.hpp"

#include <algorithm>
#include <utility>

namespace varno::TreeWalk {
namespace {

// The names in a folder, ascending; nullopt when it cannot be opened.
std::optional<std::vector<std::string>> names(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  std::vector<std::string> found;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    found.push_back(it->path().filename().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::optional<std::vector<Item>> items(const std::filesystem::path& root) {
  auto top = names(root);
  if (!top) return std::nullopt;
  std::vector<Item> walked;
  // Pending names, the last one next, each with the relative path of its folder.
  std::vector<std::pair<std::string, std::string>> pending;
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
    std::error_code error;
    const auto status = std::filesystem::symlink_status(item.path, error);
    if (!error) item.status = status;
    walked.push_back(item);
    if (item.status && std::filesystem::is_directory(*item.status)) {
      if (auto inside = names(item.path)) push(item.relativePath, *inside);
    }
  }
  return walked;
}

}  // namespace varno::TreeWalk
