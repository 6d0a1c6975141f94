// The skills mirror: rendering the active skills into <home>/.agent/skills-rendered.
#include <algorithm>
#include <set>

#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Managers/Support/SomethingAt.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Text/TextJoin.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "VarnoControlPlane/StableSkillID.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

std::string textOrEmpty(const fs::path& file) {
  try {
    return readUtf8File(file);
  } catch (const std::exception&) {
    return {};
  }
}

// The description as one YAML scalar: quoted when it would otherwise read as something else.
std::string descriptionValue(std::string_view description) {
  std::string value(description);
  std::replace(value.begin(), value.end(), '\n', ' ');
  value = std::string(trimSpacesAndTabs(value));
  const bool quote = value.find(": ") != std::string::npos || value.starts_with('#') ||
                     value.starts_with('"') || value.starts_with('\'') || value.starts_with("- ");
  if (!quote) return value;
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Whether both regular files hold the same bytes.
bool sameBytes(const fs::path& a, const fs::path& b) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(b, error))) return false;
  try {
    return readFile(a) == readFile(b);
  } catch (const std::exception&) {
    return false;
  }
}

// `name` cut to at most `length` bytes (all ASCII), without a "-" left dangling at the end.
std::string cutName(std::string name, std::size_t length) {
  if (name.size() > length) name.resize(length);
  while (!name.empty() && name.back() == '-') name.pop_back();
  return name.empty() ? "skill" : name;
}

}  // namespace

std::string SkillsInjector::defaultSafeName(const AgentSkill& skill) {
  // The file's stem names the skill everywhere else (list, read, toggle), and no two files of
  // the library share one; a title can be long and shared.
  const std::string base = skill.fileURL ? AgentSkillManager::skillKey(skill) : skill.title;
  return cutName(StableSkillID::slug(base), maxNameLength);
}

std::vector<std::string> SkillsInjector::mirrorNames(const std::vector<AgentSkill>& skills,
                                                     const SlugFor& slugFor) {
  std::vector<std::string> names;
  std::set<std::string> used;
  for (const auto& skill : skills) {
    const std::string slug =
        cutName(slugFor ? slugFor(skill) : defaultSafeName(skill), maxNameLength);
    std::string name = slug;
    for (int suffix = 2; used.count(name); ++suffix) {
      const std::string tail = "-" + std::to_string(suffix);
      name = cutName(slug, maxNameLength - tail.size()) + tail;
    }
    used.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}

std::string SkillsInjector::defaultCleanBody(const AgentSkill& skill) {
  return std::string(trimWhitespaceAndNewlines(AgentSkillManager::strippedBody(skill.content)));
}

std::string SkillsInjector::defaultComposeSkillFile(const AgentSkill& skill) {
  return composeSkillFile(skill, defaultSafeName(skill));
}

std::string SkillsInjector::composeSkillFile(const AgentSkill& skill, const std::string& name) {
  return "---\nname: " + name + "\ndescription: " + descriptionValue(skill.description) +
         "\nx-varno-managed: true\n---\n\n" + defaultCleanBody(skill) + "\n";
}

std::string SkillsInjector::subtreeSignature(const fs::path& folder) {
  std::error_code error;
  if (!fs::exists(folder, error)) return {};
  std::vector<std::string> entries;
  fs::recursive_directory_iterator it(folder, error);
  if (error) return folder.string();
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) return folder.string();
    if (!fs::is_regular_file(it->symlink_status(error))) continue;
    const auto size = fs::file_size(it->path(), error);
    const std::string relative = "/" + it->path().lexically_relative(folder).string();
    entries.push_back(relative + ":" + (error ? "-1" : std::to_string(size)));
  }
  if (error) return folder.string();
  std::sort(entries.begin(), entries.end());
  return joinText(entries, "\n");
}

std::string_view SkillsInjector::pluginManifest() {
  return "{\n"
         "  \"name\": \"varno-skills\",\n"
         "  \"description\": \"User skills from Varno (~/.agent/skills)\",\n"
         "  \"version\": \"1.0.0\",\n"
         "  \"skills\": true\n"
         "}\n";
}

void SkillsInjector::regenerateMirror() { renderMirror(activeSkills(), mirrorURL_); }

void SkillsInjector::renderMirror(const std::vector<AgentSkill>& activeSkills, const fs::path& root,
                                  const Compose& compose, const SlugFor& slugFor) {
  std::error_code ignored;
  fs::create_directories(root, ignored);
  const std::vector<std::string> names = mirrorNames(activeSkills, slugFor);
  const std::set<std::string> used(names.begin(), names.end());
  for (std::size_t i = 0; i < activeSkills.size(); ++i) {
    const AgentSkill& skill = activeSkills[i];
    const std::string& name = names[i];
    if (name != cutName(slugFor ? slugFor(skill) : defaultSafeName(skill), maxNameLength)) {
      appLog("[SkillsInjector] slug collision for \"" + skill.title + "\" \u2192 \"" + name + "\"");
    }
    const fs::path folder = root / name;
    fs::create_directory(folder, ignored);
    // The name line is the folder's name: clients take a skill's name from it, expect it to
    // match the folder, and keep only one skill of a name.
    const std::string text = compose ? compose(skill) : composeSkillFile(skill, name);
    const fs::path file = folder / AgentSkillManager::folderSkillFileName;
    if (textOrEmpty(file) != text) {
      try {
        writeFileAtomically(file, text);
      } catch (const std::exception&) {
      }
    }

    const bool isFolderSkill =
        skill.fileURL && fs::is_directory(fs::symlink_status(*skill.fileURL, ignored));
    // Everything the library's folder holds besides SKILL.md goes along (its text may name any of
    // it); the asset sub-folders are looked at in any case, so a copy whose source went goes too.
    std::set<std::string> entries(assetSubtrees.begin(), assetSubtrees.end());
    if (isFolderSkill) {
      for (fs::directory_iterator it(*skill.fileURL, ignored), end; !ignored && it != end;
           it.increment(ignored)) {
        const std::string entry = it->path().filename().string();
        if (!entry.starts_with('.') && entry != AgentSkillManager::folderSkillFileName) {
          entries.insert(entry);
        }
      }
      ignored.clear();
    }
    for (const std::string& entry : entries) {
      const fs::path copy = folder / entry;
      const fs::path source = isFolderSkill ? *skill.fileURL / entry : fs::path();
      const bool isSubtree =
          std::find(assetSubtrees.begin(), assetSubtrees.end(), entry) != assetSubtrees.end();
      const auto kind =
          isFolderSkill ? fs::symlink_status(source, ignored).type() : fs::file_type::not_found;
      // An asset sub-folder that is a link is copied as the link, as it always was.
      if (kind == fs::file_type::directory ||
          (isSubtree && kind == fs::file_type::symlink && fs::exists(source, ignored))) {
        if (subtreeSignature(source) == subtreeSignature(copy)) continue;
        fs::remove_all(copy, ignored);
        fs::copy(source, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
                 ignored);
      } else if (kind == fs::file_type::regular) {
        if (sameBytes(source, copy)) continue;
        if (fs::is_directory(fs::symlink_status(copy, ignored))) fs::remove_all(copy, ignored);
        fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ignored);
      } else if (isSubtree && somethingAt(copy)) {
        fs::remove_all(copy, ignored);
      }
    }
  }

  std::error_code error;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (fs::is_directory(it->symlink_status(ignored)) &&
        !used.count(it->path().filename().string())) {
      stale.push_back(it->path());
    }
  }
  if (error) return;
  for (const auto& folder : stale) fs::remove_all(folder, ignored);
}

}  // namespace varno
