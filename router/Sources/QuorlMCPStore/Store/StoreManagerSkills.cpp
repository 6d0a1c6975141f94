// The skills half of StoreManager: single-file skills directly in the skills folder, read in
// either header form and written in the comment-header form (SkillFile.hpp), and folder skills
// (a folder holding SKILL.md and files of its own), listed, read and switched by their SKILL.md.

#include <algorithm>
#include <stdexcept>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Files/ShownFileName.hpp"
#include "QuorlMCPStore/Files/UsersFile.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/SkillsRules/SkillFile.hpp"
#include "QuorlMCPStore/Store/FolderSkillError.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

constexpr std::string_view kSkillExtension = ".md";
constexpr std::string_view kFolderSkillFile = "SKILL.md";

// <folder>/<name>/SKILL.md when <name> is a folder skill: a folder that is no link, whose
// SKILL.md is a regular file.
std::optional<fs::path> folderSkillText(const fs::path& folder, const std::string& name) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(folder / name, error))) return std::nullopt;
  const fs::path file = folder / name / kFolderSkillFile;
  if (!fs::is_regular_file(fs::symlink_status(file, error))) return std::nullopt;
  return file;
}

std::string inQuotes(std::string_view text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

// A slug from outside names the file <slug>.md; anything but one plain component could reach
// another folder.
void requirePlainSlug(std::string_view operation, const std::string& slug) {
  if (!isPlainPathComponent(slug)) {
    throw std::invalid_argument(std::string(operation) + ": " + inQuotes(slug) +
                                " is not a valid skill slug");
  }
}

fs::path skillFile(const fs::path& folder, const std::string& slug) {
  return folder / (slug + std::string(kSkillExtension));
}

// The slug as its file is named on disk, for a slug an answer showed (ShownFileName); the slug
// itself when no file, or more than one, is shown so.
std::string slugOnDisk(const fs::path& folder, const std::string& slug) {
  return ShownFileName::find(folder, slug, kSkillExtension).name.value_or(slug);
}

// A skill file's text: a skill saved in another encoding is still listed and read, with what
// is not UTF-8 shown as U+FFFD, rather than left out.
Skill parsedSkillFile(const fs::path& file, const std::string& slug) {
  return skillfile::parseSkill(decodeUtf8Lossy(readFile(file)), slug);
}

}  // namespace

std::vector<Skill> StoreManager::listSkills() const {
  const fs::path folder = skillsDirURL();
  std::error_code error;
  if (!fs::exists(folder, error)) return {};

  // Each skill's text file and its slug.
  std::vector<std::pair<fs::path, std::string>> files;
  try {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const fs::path& path = entry.path();
      const std::string name = path.filename().string();
      if (name.starts_with('.')) continue;
      if (path.extension() == kSkillExtension) {
        files.emplace_back(path, path.stem().string());
      } else if (const auto text = folderSkillText(folder, name)) {
        files.emplace_back(*text, name);
      }
    }
  } catch (const fs::filesystem_error& failure) {
    mcpLog(std::string("[StoreManager] Failed to list skills: ") + failure.what());
    return {};
  }

  std::vector<Skill> skills;
  for (const auto& [file, slug] : files) {
    try {
      skills.push_back(parsedSkillFile(file, slug));
    } catch (const FileError& failure) {
      mcpLog("[StoreManager] Failed to read skill " +
             inQuotes(file.lexically_relative(folder).string()) + ": " + failure.what());
    }
  }
  std::stable_sort(skills.begin(), skills.end(),
                   [](const Skill& a, const Skill& b) { return a.title < b.title; });
  return skills;
}

std::optional<Skill> StoreManager::readSkill(const std::string& slug) const {
  if (!isPlainPathComponent(slug)) return std::nullopt;
  const std::string stem = slugOnDisk(skillsDirURL(), slug);
  fs::path file = skillFile(skillsDirURL(), stem);
  std::error_code error;
  if (!fs::exists(file, error)) {
    const std::string name = ShownFileName::find(skillsDirURL(), slug).name.value_or(slug);
    const std::optional<fs::path> folderText = folderSkillText(skillsDirURL(), name);
    if (!folderText) return std::nullopt;
    try {
      return parsedSkillFile(*folderText, name);
    } catch (const FileError& failure) {
      mcpLog("[StoreManager] Failed to read skill " + inQuotes(slug) + ": " + failure.what());
      return std::nullopt;
    }
  }
  try {
    return parsedSkillFile(file, stem);
  } catch (const FileError& failure) {
    mcpLog("[StoreManager] Failed to read skill " + inQuotes(slug) + ": " + failure.what());
    return std::nullopt;
  }
}

std::optional<Skill> StoreManager::readRenderedSkill(const std::string& slug) const {
  if (!isPlainPathComponent(slug)) return std::nullopt;
  const fs::path folder = rootURL_ / "skills-rendered";
  const std::string name = ShownFileName::find(folder, slug).name.value_or(slug);
  const fs::path file = folder / name / "SKILL.md";
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  try {
    return parsedSkillFile(file, name);
  } catch (const FileError& failure) {
    mcpLog("[StoreManager] Failed to read rendered skill " + inQuotes(slug) + ": " +
           failure.what());
    return std::nullopt;
  }
}

std::string StoreManager::writeSkill(const Skill& skill,
                                     const SkillFileGuard& beforeReplace) const {
  const std::string slug = skill.slug.empty() ? skillSlug(skill.title) : skill.slug;
  if (slug.empty()) {
    // The file would be the hidden ".md", which no listing shows.
    throw std::invalid_argument("writeSkill: the title " + inQuotes(skill.title) +
                                " has no letter, digit, \"_\" or \"-\" to name the skill file");
  }
  requirePlainSlug("writeSkill", slug);
  ensureScaffold();
  const fs::path file = skillFile(skillsDirURL(), slug);
  const std::string text = skillfile::skillFileText(skill.title, skill.active, skill.tags,
                                                    skill.body, skill.description);
  // Changes of a skill file hold the lock of the skills folder as a whole: a lock file beside
  // each skill would lie in the folder that every reader of skills lists.
  withFileLock(skillsDirURL(), [&] {
    // A one-file skill beside a folder skill of the same name would take that name in every
    // client, and the folder's files would be left behind.
    if (folderSkillText(skillsDirURL(), slug)) {
      throw FolderSkillError(slug, "write over");
    }
    const std::optional<std::string> old = readFileIfExists(file);
    if (old && *old != text && beforeReplace) beforeReplace(*old);
    writeUsersFile(file, text);
  });
  return slug;
}

bool StoreManager::isFolderSkill(const std::string& slug) const {
  if (!isPlainPathComponent(slug)) return false;
  const std::string name = ShownFileName::find(skillsDirURL(), slug).name.value_or(slug);
  return folderSkillText(skillsDirURL(), name).has_value();
}

std::string StoreManager::skillSlug(std::string_view title) { return skillfile::skillSlug(title); }

bool StoreManager::toggleSkill(const std::string& slug, bool active) const {
  requirePlainSlug("toggleSkill", slug);
  fs::path file = skillFile(skillsDirURL(), slugOnDisk(skillsDirURL(), slug));
  std::error_code missing;
  if (!fs::exists(file, missing)) {
    const std::string name = ShownFileName::find(skillsDirURL(), slug).name.value_or(slug);
    if (const auto folderText = folderSkillText(skillsDirURL(), name)) file = *folderText;
  }
  return withFileLock(skillsDirURL(), [&] {
    if (!readSkill(slug)) {
      mcpLog("[StoreManager] toggleSkill: skill " + inQuotes(slug) + " not found");
      return false;
    }
    // Only the value changes: the file keeps its name, its header form and every other line, so
    // a hand-written header (description, name, tags) survives.
    writeUsersFile(file, skillfile::withActiveValue(readUtf8File(file), active));
    return true;
  });
}

bool StoreManager::deleteSkill(const std::string& slug, const SkillFileGuard& beforeDelete) const {
  requirePlainSlug("deleteSkill", slug);
  const fs::path file = skillFile(skillsDirURL(), slugOnDisk(skillsDirURL(), slug));
  return withFileLock(skillsDirURL(), [&] {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    if (!fs::exists(status)) {
      if (isFolderSkill(slug)) throw FolderSkillError(slug, "delete");
      return false;
    }
    if (beforeDelete) {
      const std::optional<std::string> text = readFileIfExists(file);
      beforeDelete(text.value_or(std::string()));
    }
    // remove() takes away a dangling link as well.
    fs::remove(file);
    return true;
  });
}

StoreManager::SkillMetadata StoreManager::parseSkillMetadata(std::string_view content) {
  auto parsed = skillfile::parseSkillMetadata(content);
  return SkillMetadata{std::move(parsed.metadata), std::move(parsed.body)};
}

}  // namespace varno
