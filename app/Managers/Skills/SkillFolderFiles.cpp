#include "Managers/Skills/SkillFolderFiles.hpp"

#include <algorithm>

#include "Managers/Onboarding/TreeWalk.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;

// Whether the path lies inside a hidden folder, which is named once for all it holds.
bool insideHidden(const std::string& relativePath) {
  const auto slash = relativePath.rfind('/');
  return slash != std::string::npos &&
         SkillFolderFiles::isHiddenPath(relativePath.substr(0, slash));
}

}  // namespace

bool SkillFolderFiles::isHiddenPath(const std::string& relativePath) {
  std::size_t start = 0;
  for (;;) {
    if (relativePath.compare(start, 1, ".") == 0) return true;
    const auto slash = relativePath.find('/', start);
    if (slash == std::string::npos) return false;
    start = slash + 1;
  }
}

SkillFolderFiles SkillFolderFiles::read(const fs::path& folder) {
  SkillFolderFiles found;
  const auto items = TreeWalk::items(folder);
  if (!items) return found;
  for (const auto& item : *items) {
    if (item.relativePath == "SKILL.md" || insideHidden(item.relativePath)) continue;
    if (!item.status) {
      found.leftOut.push_back(item.relativePath);
      continue;
    }
    if (isHiddenPath(item.relativePath) || fs::is_symlink(*item.status)) {
      found.leftOut.push_back(item.relativePath);
      continue;
    }
    if (fs::is_directory(*item.status)) continue;
    if (!fs::is_regular_file(*item.status)) {
      found.leftOut.push_back(item.relativePath);
      continue;
    }
    try {
      found.files.push_back({item.relativePath, readFile(item.path)});
    } catch (const FileError&) {
      found.leftOut.push_back(item.relativePath);
    }
  }
  std::sort(found.files.begin(), found.files.end(),
            [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
  std::sort(found.leftOut.begin(), found.leftOut.end());
  return found;
}

}  // namespace varno
