// The skills mirror: rendering the active skills into <home>/.agent/skills-rendered.
#include <algorithm>
#include <map>
#include <set>

#include "Managers/Skills/MirrorRecord.hpp"
#include "Managers/Skills/SkillFolderFiles.hpp"
#include "Managers/Skills/SkillHeaderKeys.hpp"
#include "Managers/Skills/SkillTextEdit.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Managers/Support/SomethingAt.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "VarnoControlPlane/Sha256.hpp"
#include "VarnoControlPlane/StableSkillID.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

std::map<std::string, std::string> digestsOf(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> digests;
  for (const auto& [path, bytes] : files) digests.emplace(path, sha256Hex(bytes));
  return digests;
}

// A record that cannot be written loses nothing: the folders then count as unrecorded, and only
// what equals a rendering of now is taken for the mirror's.
void saveQuietly(MirrorRecord& record) {
  try {
    record.save();
  } catch (const std::exception& error) {
    appLog(std::string("[SkillsInjector] couldn't record the skills mirror: ") + error.what());
  }
}

// Makes every level from `folder` down to `target` a real folder. Whatever stands in the way is
// the mirror's by now (the user's was kept before), and a link left there would lead the writes
// out of the mirror.
bool makeRealFolders(const fs::path& folder, const fs::path& target) {
  fs::path level = folder;
  for (const auto& part : target.lexically_relative(folder)) {
    if (part.empty() || part == ".") continue;
    level /= part;
    std::error_code error;
    const auto status = fs::symlink_status(level, error);
    if (fs::exists(status) && !fs::is_directory(status)) fs::remove(level, error);
    if (!realFolderAt(level) && (fs::create_directory(level, error), error)) return false;
  }
  return true;
}

void removeEmptyFolders(const fs::path& folder) {
  std::vector<fs::path> folders;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code statusError;
    if (fs::is_directory(it->symlink_status(statusError))) folders.push_back(it->path());
  }
  // Deeper folders first, so that a folder emptied by them goes too.
  std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
    return a.native().size() > b.native().size();
  });
  for (const auto& path : folders) {
    std::error_code notEmpty;
    fs::remove(path, notEmpty);
  }
}

// Makes the folder hold exactly `files` (whose digests are `digests`), given what it holds `now`:
// a file is written only when its bytes differ, and what is not rendered goes (what of it was
// the user's is kept by now). False when a file could not be written.
bool writeFolder(const fs::path& folder, const std::map<std::string, std::string>& files,
                 const std::map<std::string, std::string>& digests, const MirrorFolderState& now,
                 const std::map<std::string, unsigned>& modes) {
  std::error_code ignored;
  bool whole = true;
  for (const auto& [path, bytes] : files) {
    const auto mode = modes.find(path);
    const unsigned wanted = mode == modes.end() ? SkillAsset::defaultMode : mode->second;
    const auto found = now.files.find(path);
    if (found != now.files.end() && found->second == digests.at(path)) {
      // The same bytes may still lack the mode the library's file has (an earlier copy lost it).
      SkillFolderFiles::applyMode(folder / path, wanted);
      continue;
    }
    const fs::path target = folder / path;
    if (!makeRealFolders(folder, target.parent_path())) {
      whole = false;
      continue;
    }
    if (somethingAt(target) && !fs::is_regular_file(fs::symlink_status(target, ignored))) {
      fs::remove_all(target, ignored);
    }
    try {
      SkillFolderFiles::writeFile(target, bytes, wanted);
    } catch (const std::exception&) {
      whole = false;
    }
  }
  for (const auto& [path, digest] : now.files) {
    if (!files.count(path)) fs::remove(folder / path, ignored);
  }
  for (const auto& [path, destination] : now.links) {
    if (!files.count(path)) fs::remove(folder / path, ignored);
  }
  for (const auto& path : now.others) {
    if (!files.count(path)) fs::remove(folder / path, ignored);
  }
  removeEmptyFolders(folder);
  return whole;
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
  // The skill's own header keys go with it: a client reads `disable-model-invocation` or
  // `allowed-tools` from here, and without them would offer the skill on its own.
  return skillHeaderKeys::withEntries(
             "---\nname: " + name +
                 "\ndescription: " + SkillTextEdit::yamlDescription(skill.description) +
                 "\nx-varno-managed: true\n---\n",
             skillHeaderKeys::userEntries(skill.content)) +
         "\n" + defaultCleanBody(skill) + "\n";
}

std::string_view SkillsInjector::pluginManifest() {
  return "{\n"
         "  \"name\": \"varno-skills\",\n"
         "  \"description\": \"User skills from Varno (~/.agent/skills)\",\n"
         "  \"version\": \"1.0.0\",\n"
         "  \"skills\": true\n"
         "}\n";
}

void SkillsInjector::regenerateMirror() {
  MirrorOptions options;
  for (const auto& skill : library_.skills()) {
    if (!skill.isActive) options.switchedOff.push_back(skill);
  }
  bool libraryChanged = false;
  options.keep = [this, &libraryChanged](const MirrorEdit& edit) {
    return keepEdit(edit, libraryChanged);
  };
  renderMirror(activeSkills(), mirrorURL_, options);
  // The library holds the user's edits now: loading it renders them (its after-load work).
  if (libraryChanged) library_.loadSkills();
}

std::map<std::string, std::string> SkillsInjector::renderedFiles(const AgentSkill& skill,
                                                                 const std::string& name,
                                                                 const Compose& compose) {
  std::map<std::string, std::string> files;
  // The name line is the folder's name: clients take a skill's name from it, expect it to
  // match the folder, and keep only one skill of a name.
  files.emplace(AgentSkillManager::folderSkillFileName,
                compose ? compose(skill) : composeSkillFile(skill, name));
  if (!skill.fileURL || !realFolderAt(*skill.fileURL)) return files;
  // A folder skill's helper files go where the skill goes, whatever folder they sit in: the same
  // files the library, a backup and a pack carry.
  for (auto& file : SkillFolderFiles::read(*skill.fileURL).files) {
    const std::string entryName = fs::path(file.relativePath).filename().string();
    if (isAtomicWriteTemporaryName(entryName) || !isValidUtf8(file.relativePath)) continue;
    files.emplace(file.relativePath, std::move(file.data));
  }
  return files;
}

std::map<std::string, std::map<std::string, std::string>> SkillsInjector::renderedDigests(
    const std::vector<AgentSkill>& skills) {
  std::vector<AgentSkill> active;
  for (const auto& skill : skills) {
    if (skill.isActive) active.push_back(skill);
  }
  std::map<std::string, std::map<std::string, std::string>> rendered;
  const auto names = mirrorNames(active);
  for (std::size_t i = 0; i < active.size(); ++i) {
    rendered.emplace(names[i], digestsOf(renderedFiles(active[i], names[i])));
  }
  for (const auto& skill : skills) {
    if (skill.isActive) continue;
    const std::string name = defaultSafeName(skill);
    if (!rendered.count(name)) rendered.emplace(name, digestsOf(renderedFiles(skill, name)));
  }
  return rendered;
}

void SkillsInjector::renderMirror(const std::vector<AgentSkill>& activeSkills, const fs::path& root,
                                  const MirrorOptions& options) {
  std::error_code ignored;
  fs::create_directories(root, ignored);
  const auto slugOf = [&options](const AgentSkill& skill) {
    return cutName(options.slugFor ? options.slugFor(skill) : defaultSafeName(skill),
                   maxNameLength);
  };
  const std::vector<std::string> names = mirrorNames(activeSkills, options.slugFor);
  std::map<std::string, std::map<std::string, std::string>> wanted;
  std::map<std::string, std::string> sources;
  // Each folder skill's files' permission bits, by path: a script stays executable where the
  // client runs it.
  std::map<std::string, std::map<std::string, unsigned>> modes;
  for (std::size_t i = 0; i < activeSkills.size(); ++i) {
    const AgentSkill& skill = activeSkills[i];
    const std::string& name = names[i];
    if (name != slugOf(skill)) {
      appLog("[SkillsInjector] slug collision for \"" + skill.title + "\" \u2192 \"" + name + "\"");
    }
    wanted.emplace(name, renderedFiles(skill, name, options.compose));
    if (skill.fileURL && realFolderAt(*skill.fileURL)) {
      modes.emplace(name, SkillFolderFiles::modes(*skill.fileURL));
    }
    sources.emplace(name, skill.fileURL ? skill.fileURL->filename().string() : std::string());
  }

  // What stands in the root now; nothing is written or removed when that cannot be told.
  std::vector<std::string> folders;
  std::error_code error;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (realFolderAt(it->path())) folders.push_back(it->path().filename().string());
  }
  if (error) return;

  // What differs from what the mirror last wrote is the user's: kept before anything of the
  // folder is written over or removed. A folder the record does not name (an older version
  // wrote it) is the mirror's as far as it holds what would be rendered there now.
  MirrorRecord record(root);
  const auto wouldRender = [&](const std::string& name) -> std::map<std::string, std::string> {
    if (const auto found = wanted.find(name); found != wanted.end())
      return digestsOf(found->second);
    for (const auto& skill : options.switchedOff) {
      if (slugOf(skill) == name) return digestsOf(renderedFiles(skill, name, options.compose));
    }
    return {};
  };
  std::map<std::string, MirrorFolderState> standing;  // the folders that may be written over
  for (const auto& name : folders) {
    const MirrorRecord::Folder* written = record.find(name);
    MirrorEdit edit =
        MirrorEdit::of(name, root / name, written,
                       written ? std::map<std::string, std::string>() : wouldRender(name));
    if (!edit.empty()) {
      if (!options.keep || !options.keep(edit)) continue;
      const auto source = sources.find(name);
      record.set(name, {written ? written->source
                                : (source == sources.end() ? std::string() : source->second),
                        edit.now.digests()});
    }
    standing.emplace(name, std::move(edit.now));
  }
  saveQuietly(record);

  for (const auto& [name, files] : wanted) {
    const fs::path folder = root / name;
    const auto found = standing.find(name);
    const auto digests = digestsOf(files);
    bool whole = false;
    if (found != standing.end()) {
      whole = writeFolder(folder, files, digests, found->second, modes[name]);
    } else if (somethingAt(folder) || (fs::create_directory(folder, error), error)) {
      // A folder kept as it is, or something else standing at the name (a link there would
      // lead the writes out of the mirror): left alone.
      continue;
    } else {
      whole = writeFolder(folder, files, digests, {}, modes[name]);
    }
    // Where a write failed, the folder holds the mirror's older bytes: those are what it wrote.
    record.set(name, {sources[name], whole ? digests : MirrorFolderState::at(folder).digests()});
  }

  for (const auto& [name, state] : standing) {
    if (wanted.count(name)) continue;
    fs::remove_all(root / name, ignored);
  }
  std::vector<std::string> gone;
  for (const auto& [name, folder] : record.folders()) {
    if (!realFolderAt(root / name)) gone.push_back(name);
  }
  for (const auto& name : gone) record.erase(name);
  saveQuietly(record);
}

}  // namespace varno
