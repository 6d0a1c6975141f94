// The skills mirror: rendering the active skills into <home>/.agent/skills-rendered.
#include <algorithm>
#include <map>
#include <set>

#include "Managers/Skills/MirrorRecord.hpp"
#include "Managers/Skills/MirrorReplace.hpp"
#include "Managers/Skills/SkillFolderFiles.hpp"
#include "Managers/Skills/SkillHeaderKeys.hpp"
#include "Managers/Skills/SkillTextEdit.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Managers/Support/SomethingAt.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Text/TextJoin.hpp"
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

// Makes every level from `folder` down to `target` a real folder. What of the user's stood in
// the way was kept and moved before; anything standing there now came since, and stays.
bool makeRealFolders(const fs::path& folder, const fs::path& target) {
  fs::path level = folder;
  for (const auto& part : target.lexically_relative(folder)) {
    if (part.empty() || part == ".") continue;
    level /= part;
    std::error_code error;
    const auto status = fs::symlink_status(level, error);
    if (fs::exists(status) && !fs::is_directory(status)) return false;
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

bool isJudgedOther(const MirrorFolderState& now, const std::string& path) {
  return now.links.count(path) ||
         std::find(now.others.begin(), now.others.end(), path) != now.others.end();
}

// Makes the folder hold exactly `files` (whose digests are `digests`), given what it held when
// it was judged (`now`): a file is written only when its bytes differ, and what is not rendered
// goes. What of it was the user's is kept by now; each file is replaced or removed only as it
// was judged (MirrorReplace), and what reached it since goes to `keep`. A file too large to be
// read, and anything that came after the judgement, stays. Returns what the folder is known to
// hold of the mirror's now: each rendered file that stood or was written, by digest (one that
// could not be written is left out, and is judged afresh next time).
std::map<std::string, std::string> writeFolder(const fs::path& folder, const std::map<std::string, std::string>& files,
                 const std::map<std::string, std::string>& digests, const MirrorFolderState& now,
                 const MirrorReplace::Keep& keep, const std::map<std::string, unsigned>& modes) {
  std::error_code ignored;
  std::map<std::string, std::string> standing;
  for (const auto& [path, digest] : now.files) {
    // A file that could not be read could not be judged (nor kept): it stays.
    if (!files.count(path) && digest) MirrorReplace::remove(folder, path, *digest, keep);
  }
  for (const auto& [path, destination] : now.links) {
    if (!files.count(path)) fs::remove(folder / path, ignored);
  }
  for (const auto& path : now.others) {
    if (!files.count(path)) fs::remove(folder / path, ignored);
  }
  removeEmptyFolders(folder);
  for (const auto& [path, bytes] : files) {
    const auto mode = modes.find(path);
    const unsigned wanted = mode == modes.end() ? SkillAsset::defaultMode : mode->second;
    const auto found = now.files.find(path);
    if (found != now.files.end() && found->second == digests.at(path)) {
      // The same bytes may still lack the mode the library's file has (an earlier copy lost it).
      SkillFolderFiles::applyMode(folder / path, wanted);
      standing.emplace(path, digests.at(path));
      continue;
    }
    const fs::path target = folder / path;
    if (now.oversize.count(path) || (found != now.files.end() && !found->second) ||
        !makeRealFolders(folder, target.parent_path())) {
      continue;
    }
    std::optional<std::string> judged;
    if (found != now.files.end()) {
      judged = found->second;
    } else if (isJudgedOther(now, path)) {
      // A link or other entry the user was told of: it makes way.
      fs::remove_all(target, ignored);
    }
    if (MirrorReplace::replace(folder, path, bytes, judged, keep, static_cast<fs::perms>(wanted)) ==
        MirrorReplace::Outcome::written) {
      standing.emplace(path, digests.at(path));
    }
  }
  removeEmptyFolders(folder);
  return standing;
}

// The stamps of `now` for the files that stand in `standing` as they were judged (not written
// since): still settled, so the next comparison need not read them.
std::map<std::string, FileStamp> untouchedStamps(const MirrorFolderState& now,
                                                 const std::map<std::string, std::string>& standing) {
  std::map<std::string, FileStamp> stamps;
  for (const auto& [path, stamp] : now.stamps) {
    const auto judged = now.files.find(path);
    const auto kept = standing.find(path);
    if (judged != now.files.end() && kept != standing.end() && judged->second == kept->second) {
      stamps.emplace(path, stamp);
    }
  }
  return stamps;
}

// Names the folder's files too large to be read that the user was not told of as they stand.
void nameLeftOut(const MirrorEdit& edit, const SkillsInjector::MirrorOptions& options) {
  std::vector<std::string> untold;
  for (const auto& [path, stamp] : edit.now.oversize) {
    const bool told = edit.written && edit.written->leftOut.count(path) &&
                      edit.written->leftOut.at(path) == stamp;
    if (!told) untold.push_back(path);
  }
  if (untold.empty()) return;
  appLog("[SkillsInjector] left files too large to copy in " + edit.folder.string() + ": " +
         joinText(untold, ", "));
  if (options.leftOut) options.leftOut(edit, untold);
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

void SkillsInjector::regenerateMirror() { regenerateMirror({}); }

void SkillsInjector::regenerateMirrorInBackground() {
  ++backgroundRenders_;
  work_.run(
      [root = mirrorURL_] {
        // Only reads: the mirror's folders and its record. Whatever changes meanwhile shows in
        // the files' stamps, and the render reads it again.
        std::map<std::string, MirrorFolderState::KnownDigests> known;
        try {
          const MirrorRecord record(root);
          std::error_code error;
          for (fs::directory_iterator it(root, error), end; !error && it != end;
               it.increment(error)) {
            if (!realFolderAt(it->path())) continue;
            const std::string name = it->path().filename().string();
            const auto* written = record.find(name);
            const auto state = MirrorFolderState::at(
                it->path(), written ? MirrorFolderState::knownFrom(*written)
                                    : MirrorFolderState::KnownDigests());
            auto& digests = known[name];
            for (const auto& [path, stamp] : state.stamps) {
              const auto digest = state.files.find(path);
              if (digest != state.files.end() && digest->second) {
                digests.emplace(path, MirrorFolderState::Known{stamp, *digest->second});
              }
            }
          }
        } catch (const std::exception&) {
          // Nothing known: the render reads every file itself.
        }
        return known;
      },
      [this](std::map<std::string, MirrorFolderState::KnownDigests> known) {
        --backgroundRenders_;
        regenerateMirror(std::move(known));
      });
}

void SkillsInjector::regenerateMirror(std::map<std::string, MirrorFolderState::KnownDigests> known) {
  MirrorOptions options;
  options.known = std::move(known);
  for (const auto& skill : library_.skills()) {
    if (!skill.isActive) options.switchedOff.push_back(skill);
  }
  bool libraryChanged = false;
  options.keep = [this, &libraryChanged](const MirrorEdit& edit) {
    return keepEdit(edit, libraryChanged);
  };
  options.leftOut = [this](const MirrorEdit& edit, const std::vector<std::string>& paths) {
    tellLeftOut(edit, paths);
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
  std::map<std::string, std::map<std::string, FileStamp>> leftOut;
  for (const auto& name : folders) {
    const MirrorRecord::Folder* written = record.find(name);
    const auto known = options.known.find(name);
    MirrorEdit edit =
        MirrorEdit::of(name, root / name, written,
                       written ? std::map<std::string, std::string>() : wouldRender(name),
                       known == options.known.end() ? MirrorFolderState::KnownDigests()
                                                    : known->second);
    nameLeftOut(edit, options);
    leftOut.emplace(name, edit.now.oversize);
    if (!edit.empty()) {
      if (!options.keep || !options.keep(edit)) {
        // Left as it is; what was told of its large files is not told again.
        if (written) {
          MirrorRecord::Folder same = *written;
          same.leftOut = edit.now.oversize;
          record.set(name, std::move(same));
        }
        continue;
      }
      const auto source = sources.find(name);
      record.set(name, {written ? written->source
                                : (source == sources.end() ? std::string() : source->second),
                        edit.now.digests(), edit.now.stamps, edit.now.oversize});
    }
    standing.emplace(name, std::move(edit.now));
  }
  saveQuietly(record);

  // Each file goes only as it was judged: what reached it since is the user's, kept as an edit of
  // its own before it goes.
  const auto keepFor = [&](const std::string& name) -> MirrorReplace::Keep {
    return [&options, &record, &root, name](const std::string& path, const std::string& bytes) {
      if (!options.keep) return false;
      MirrorEdit late;
      late.name = name;
      late.folder = root / name;
      if (const auto* written = record.find(name)) late.written = *written;
      const bool known = late.written && late.written->files.count(path);
      (known ? late.changed : late.added).push_back(path);
      late.bytes.emplace(path, bytes);
      return options.keep(late);
    };
  };

  for (const auto& [name, files] : wanted) {
    const fs::path folder = root / name;
    const auto found = standing.find(name);
    const auto digests = digestsOf(files);
    std::map<std::string, std::string> written;
    std::map<std::string, FileStamp> stamps;
    if (found != standing.end()) {
      written = writeFolder(folder, files, digests, found->second, keepFor(name), modes[name]);
      stamps = untouchedStamps(found->second, written);
    } else if (somethingAt(folder) || (fs::create_directory(folder, error), error)) {
      // A folder kept as it is, or something else standing at the name (a link there would
      // lead the writes out of the mirror): left alone.
      continue;
    } else {
      written = writeFolder(folder, files, digests, {}, keepFor(name), modes[name]);
    }
    record.set(name, {sources[name], std::move(written), std::move(stamps), leftOut[name]});
  }

  for (const auto& [name, state] : standing) {
    if (wanted.count(name)) continue;
    const fs::path folder = root / name;
    writeFolder(folder, {}, {}, state, keepFor(name), {});
    // What stays (a large file, something saved since) keeps the folder, and is judged next time.
    if (!fs::remove(folder, ignored) && realFolderAt(folder)) {
      const auto* written = record.find(name);
      record.set(name, {written ? written->source : std::string(), {}, {}, leftOut[name]});
    }
  }
  std::vector<std::string> gone;
  for (const auto& [name, folder] : record.folders()) {
    if (!realFolderAt(root / name)) gone.push_back(name);
  }
  for (const auto& name : gone) record.erase(name);
  saveQuietly(record);
}

}  // namespace varno
