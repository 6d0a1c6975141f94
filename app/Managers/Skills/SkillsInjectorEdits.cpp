// The user's edits in the skills mirror: taken back into the library, or kept in the Trash.
#include <algorithm>
#include <functional>
#include <set>

#include "Managers/Skills/SkillTextEdit.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Managers/Support/SomethingAt.hpp"
#include "Models/SkillFrontmatter.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/Text/TextJoin.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "QuorlMCPStore/Trash/TrashFolder.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "VarnoControlPlane/Sha256.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

constexpr std::string_view kSkillFile = "SKILL.md";

// How much of one edited file the library took.
enum class TakeBack { nothing, whole, part };

std::optional<std::string> mirrorFileBytes(const fs::path& file) {
  try {
    return readFile(file);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

// The kept copy is on the disk before the mirror's file it keeps is written over: a crash or a
// power cut right after would otherwise lose both.
bool onDisk(const fs::path& file) {
  try {
    syncToDisk(file);
    return true;
  } catch (const FileError& error) {
    appLog(std::string("[SkillsInjector] ") + error.what());
    return false;
  }
}

// Whether the skill renders as the user left it: the same text but for white space at its ends
// (a render trims them) and the form of its description (a render writes it as YAML needs).
bool rendersAsEdited(std::string_view rendered, const std::string& edited) {
  const auto described = SkillFrontmatter::parse(edited).description;
  const auto normal = described ? SkillTextEdit::withBody(
                                      edited, AgentSkillManager::strippedBody(edited), described)
                                : std::nullopt;
  return trimWhitespaceAndNewlines(rendered) == trimWhitespaceAndNewlines(normal.value_or(edited));
}

// Keeps what a take-back is about to write over in the library (by path, its bytes); false when
// it cannot, and then nothing is written.
using KeepFormer = std::function<bool(const std::string&, const std::string&)>;

// Whether `after` holds every line of `before` that has text: nothing of `before` is dropped.
bool holdsEveryLine(std::string_view before, std::string_view after) {
  std::set<std::string_view> lines;
  for (const auto line : splitLines(after)) lines.insert(trimWhitespaceAndNewlines(line));
  for (const auto line : splitLines(before)) {
    const auto text = trimWhitespaceAndNewlines(line);
    if (!text.empty() && !lines.count(text)) return false;
  }
  return true;
}

// The edited SKILL.md into the skill's own file: its body, and its description when the user
// changed that. Only while the library's file still renders as recorded: a skill changed in
// the library meanwhile keeps both changes apart. A file standing where the mirror rendered may
// still be a save of an older copy (an editor that read the file before the mirror replaced
// it): what the library's text holds and the edit drops is kept by `keepFormer` (the Trash)
// before the library's file is written. `whole` when the skill now renders as the user left it.
TakeBack takeBackSkillFile(AgentSkillManager& library, const AgentSkill& skill,
                           const MirrorEdit& edit, const std::string& edited,
                           const KeepFormer& keepFormer) {
  const auto written = edit.written->files.find(std::string(kSkillFile));
  if (written == edit.written->files.end() || !skill.fileURL || !isValidUtf8(edited)) {
    return TakeBack::nothing;
  }
  const std::string rendered = SkillsInjector::composeSkillFile(skill, edit.name);
  if (sha256Hex(rendered) != written->second) return TakeBack::nothing;

  const auto user = SkillFrontmatter::parse(edited);
  std::optional<std::string> description;
  if (user.description && user.description != SkillFrontmatter::parse(rendered).description) {
    description = user.description;
  }
  std::string libraryText;
  try {
    libraryText = readUtf8File(AgentSkillManager::skillMarkdownURL(*skill.fileURL));
  } catch (const std::exception&) {
    return TakeBack::nothing;
  }
  const auto text =
      SkillTextEdit::withBody(libraryText, AgentSkillManager::strippedBody(edited), description);
  if (!text || *text == libraryText ||
      (!holdsEveryLine(AgentSkillManager::strippedBody(libraryText),
                       AgentSkillManager::strippedBody(*text)) &&
       !keepFormer(std::string(kSkillFile), libraryText)) ||
      !library.writeSkillText(skill, *text) ||
      !onDisk(AgentSkillManager::skillMarkdownURL(*skill.fileURL))) {
    return TakeBack::nothing;
  }
  const auto after = library.parseSkillFile(*text, *skill.fileURL);
  return rendersAsEdited(SkillsInjector::composeSkillFile(after, edit.name), edited)
             ? TakeBack::whole
             : TakeBack::part;
}

// A file of the mirror folder into the folder skill's own folder, where the library's file is
// still the one rendered (or, for a file the user added, there is none). What of the library's
// file the edit drops is kept first, as for SKILL.md.
TakeBack takeBackFile(AgentSkillManager& library, const AgentSkill& skill, const MirrorEdit& edit,
                      const std::string& path, const std::string& bytes,
                      const KeepFormer& keepFormer) {
  if (!skill.fileURL || !realFolderAt(*skill.fileURL)) return TakeBack::nothing;
  const fs::path file = *skill.fileURL / path;
  std::optional<std::string> inLibrary;
  if (somethingAt(file)) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(file, error))) return TakeBack::nothing;
    inLibrary = sha256HexOfFile(file);
    if (!inLibrary) return TakeBack::nothing;
  }
  const auto written = edit.written->files.find(path);
  const auto rendered = written == edit.written->files.end()
                            ? std::nullopt
                            : std::optional<std::string>(written->second);
  if (inLibrary != rendered) return TakeBack::nothing;
  if (inLibrary) {
    const auto former = mirrorFileBytes(file);
    if (!former || sha256Hex(*former) != *inLibrary) return TakeBack::nothing;
    if (!holdsEveryLine(*former, bytes) && !keepFormer(path, *former)) return TakeBack::nothing;
  }
  return library.writeSkillAsset(skill, path, bytes) && onDisk(file) ? TakeBack::whole
                                                                     : TakeBack::nothing;
}

std::string listedPaths(const std::vector<std::string>& items) { return joinText(items, ", "); }

}  // namespace

std::optional<AgentSkill> SkillsInjector::librarySkill(const std::string& source) const {
  if (!isPlainPathComponent(source)) return std::nullopt;
  const fs::path location = library_.skillsDirectory() / source;
  if (!realFolderAt(location) && location.extension() != ".md") return std::nullopt;
  try {
    return library_.parseSkillFile(readUtf8File(AgentSkillManager::skillMarkdownURL(location)),
                                   location);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string SkillsInjector::reachedAt(const MirrorEdit& edit) const {
  std::vector<std::string> links;
  const fs::path folder = edit.folder.lexically_normal();
  for (const auto& target : targets_) {
    if (target.mode != SkillTargetMode::sharedDir) continue;
    const fs::path link = target.skillsDir / edit.name;
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(link, error))) continue;
    fs::path destination = fs::read_symlink(link, error);
    if (error) continue;
    if (destination.is_relative()) destination = link.parent_path() / destination;
    const std::string shown = shownPath(link);
    if (destination.lexically_normal() == folder &&
        std::find(links.begin(), links.end(), shown) == links.end()) {
      links.push_back(shown);
    }
  }
  if (links.empty()) return shownPath(edit.folder);
  const std::string last = links.back();
  links.pop_back();
  return links.empty() ? last : joinText(links, ", ") + " and " + last;
}

bool SkillsInjector::keepInTrash(const MirrorEdit& edit, const std::string& title,
                                 const std::map<std::string, std::string>& files,
                                 const std::optional<std::string>& skillText) const {
  SkillPayload payload;
  // Kept as a folder skill of its own: the Trash gives it back whole, beside the library's.
  payload.filename = edit.name;
  payload.files = files;
  const auto kept = payload.files.find(std::string(kSkillFile));
  if (kept != payload.files.end() && isValidUtf8(kept->second)) {
    payload.content = kept->second;
    payload.files.erase(kept);
  } else if (kept == payload.files.end() && skillText) {
    payload.content = *skillText;
  }
  TrashedItem item;
  item.id = makeUuidText();
  item.kind = TrashKind::skill;
  item.name = title;
  item.deletedAt = std::chrono::floor<std::chrono::seconds>(now_());
  item.note = "edited in " + reachedAt(edit);
  try {
    item.payload = payload.encoded();
    const fs::path trash = home_ / ".agent" / ".trash";
    TrashFolder(trash).write(item);
    const auto name = TrashFolder::fileName(item.id);
    return name && onDisk(trash / *name);
  } catch (const std::exception& error) {
    appLog("[SkillsInjector] couldn't keep the changes to " + edit.folder.string() +
           " in the Trash: " + error.what());
    return false;
  }
}

bool SkillsInjector::keepEdit(const MirrorEdit& edit, bool& libraryChanged) {
  // Only a folder the record names is known to be rendered from a skill, and from which one.
  std::optional<AgentSkill> skill;
  if (edit.written) skill = librarySkill(edit.written->source);
  const std::string title = skill ? skill->title : edit.name;

  std::vector<std::string> files = edit.changed;
  files.insert(files.end(), edit.added.begin(), edit.added.end());
  std::sort(files.begin(), files.end());
  std::vector<std::string> takenBack;
  std::map<std::string, std::string> kept;
  for (const auto& path : files) {
    // What cannot be read cannot be kept: the folder then stays as it is.
    const auto given = edit.bytes.find(path);
    const auto bytes = given != edit.bytes.end() ? std::optional<std::string>(given->second)
                                                 : mirrorFileBytes(edit.folder / path);
    if (!bytes) return false;
    TakeBack taken = TakeBack::nothing;
    if (skill) {
      const auto keepFormer = [&](const std::string& formerPath, const std::string& former) {
        return keepInTrash(edit, title, {{formerPath, former}}, skill->content);
      };
      taken = path == kSkillFile ? takeBackSkillFile(library_, *skill, edit, *bytes, keepFormer)
                                 : takeBackFile(library_, *skill, edit, path, *bytes, keepFormer);
    }
    if (taken != TakeBack::nothing) {
      takenBack.push_back(path);
      libraryChanged = true;
    }
    if (taken != TakeBack::whole) kept.emplace(path, *bytes);
  }
  if (!kept.empty()) {
    const auto text = mirrorFileBytes(edit.folder / kSkillFile);
    if (!keepInTrash(edit, title, kept,
                     text && isValidUtf8(*text) ? text : std::optional<std::string>())) {
      return false;
    }
  }

  const std::string where = reachedAt(edit);
  std::string notice;
  if (!takenBack.empty()) {
    notice = "Your changes to \u201c" + title + "\u201d in " + where +
             " are now part of the skill in your library, so every agent gets them: " +
             listedPaths(takenBack) + ".";
  }
  if (!kept.empty()) {
    std::vector<std::string> names;
    for (const auto& [path, bytes] : kept) names.push_back(path);
    notice += std::string(notice.empty() ? "" : " ") + "Varno kept " +
              (takenBack.empty() ? "your changes to \u201c" + title + "\u201d in " + where
                                 : std::string("what your library\u2019s copy can\u2019t hold")) +
              " in the Trash, where you can restore them as a skill: " + listedPaths(names) + ".";
  }
  if (!edit.links.empty()) {
    std::vector<std::string> links;
    for (const auto& path : edit.links) {
      links.push_back(path + " (to " + edit.now.links.at(path).string() + ")");
    }
    notice += std::string(notice.empty() ? "" : " ") + "Links you put in \u201c" + title +
              "\u201d at " + where +
              " are taken away; what they lead to is untouched: " + listedPaths(links) + ".";
  }
  if (!notice.empty()) tell(std::move(notice));
  return true;
}

void SkillsInjector::tellLeftOut(const MirrorEdit& edit, const std::vector<std::string>& paths) {
  std::optional<AgentSkill> skill;
  if (edit.written) skill = librarySkill(edit.written->source);
  const std::string title = skill ? skill->title : edit.name;
  tell("Varno left " + listedPaths(paths) + " in \u201c" + title + "\u201d at " + reachedAt(edit) +
       " as it is: a file over " + std::to_string(MirrorFolderState::maxFileSize / (1024 * 1024)) +
       " MiB is never copied, kept or removed, and no agent gets it from your library.");
}

void SkillsInjector::tell(std::string notice) {
  appLog("[SkillsInjector] " + notice);
  editNotices_.add(std::move(notice));
  editNoticeObservers_.notify();
}

}  // namespace varno
