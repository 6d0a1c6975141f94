/*
 * Turns a skills folder into a sorted list of PortableSkill values. snapshotSkills() collects and
 * orders the entries, then skillAt() decides for each whether it is a folder skill, a single
 * markdown file or nothing to carry. A failed listing empties the whole result, while a failed
 * markdown read drops only that skill.
 */
#include "Sync/Setup/SkillFolderSnapshot.hpp"

#include <algorithm>
#include <optional>

#include "Managers/Skills/SkillFolderFiles.hpp"
#include "Models/SkillFrontmatter.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"

namespace varno {

namespace fs = std::filesystem;

namespace {

bool isHidden(const fs::path& path) { return path.filename().string().starts_with("."); }

std::optional<std::string> readText(const fs::path& file) {
  try {
    return readUtf8File(file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Frontmatter that gives no active value counts as active.
bool activeIn(const std::string& markdown) {
  return SkillFrontmatter::parse(markdown).active.value_or(true);
}

// Every file of the folder travels with its SKILL.md, which may name any of them; only regular
// files are carried (SkillFolderFiles): a link could pull a file from anywhere on the computer
// into a backup or onto another computer.
std::vector<PortableSkillAsset> assetsOf(const fs::path& skillFolder) {
  std::vector<PortableSkillAsset> assets;
  for (auto& file : SkillFolderFiles::read(skillFolder).files) {
    assets.push_back({std::move(file.relativePath), std::move(file.data), file.mode});
  }
  return assets;
}

std::optional<PortableSkill> skillAt(const fs::directory_entry& entry) {
  const fs::path& path = entry.path();
  const std::string name = path.filename().string();
  std::error_code error;
  // symlink_status does not follow links, so a link to a folder is not taken for a folder skill
  // and goes on to the extension test below.
  if (entry.symlink_status(error).type() == fs::file_type::directory && !error) {
    auto markdown = readText(path / "SKILL.md");
    // Checked before the assets are read, so a folder without a readable SKILL.md costs no further
    // reading.
    if (!markdown) return std::nullopt;
    auto assets = assetsOf(path);
    PortableSkill skill{name, *markdown, activeIn(*markdown), true, std::nullopt};
    // With no assets the field stays nullopt, and the JSON encoder then leaves the key out.
    if (!assets.empty()) skill.assets = std::move(assets);
    return skill;
  }
  if (path.extension() != ".md") return std::nullopt;
  auto markdown = readText(path);
  if (!markdown) return std::nullopt;
  return PortableSkill{name, *markdown, activeIn(*markdown), false, std::nullopt};
}

}  // namespace

std::vector<PortableSkill> snapshotSkills(const fs::path& skillsFolder) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  for (fs::directory_iterator listing(skillsFolder, error), end; !error && listing != end;
       listing.increment(error)) {
    if (!isHidden(listing->path())) entries.push_back(*listing);
  }
  // An error halfway through also gives an empty list, so a partial listing is not passed off as
  // the full set of skills.
  if (error) return {};
  // Directory iteration has no specified order; sorting makes the same folder give the same list
  // each time.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.path().filename().string() < b.path().filename().string();
  });
  std::vector<PortableSkill> skills;
  for (const auto& entry : entries) {
    if (auto skill = skillAt(entry)) skills.push_back(std::move(*skill));
  }
  return skills;
}

}  // namespace varno
