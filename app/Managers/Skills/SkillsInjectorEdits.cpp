// The user's edits in the skills mirror: taken back into the library, or kept in the Trash.
#include <algorithm>
#include <functional>
#include <set>

#include "Managers/Skills/MirrorReplace.hpp"
#include "Managers/Skills/MirrorWorkCounters.hpp"
#include "Managers/Skills/SkillFolderFiles.hpp"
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

struct Taken {
  TakeBack how = TakeBack::nothing;
  // For `whole`: the rendering of the library's skill now, which the file, left as the user
  // left it, stands for; nullopt when the file is to take the rendering's form (the same
  // words, its description written as YAML needs it).
  std::optional<MirrorRecord::Rendering> rendering;
  // The library's file was written (else it held the edit already).
  bool wroteLibrary = true;
};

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
using KeepFormer = std::function<bool(const std::string&, const std::string&, unsigned)>;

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
Taken takeBackSkillFile(AgentSkillManager& library, const AgentSkill& skill, const MirrorEdit& edit,
                        const std::string& edited, const KeepFormer& keepFormer) {
  if (!skill.fileURL || !isValidUtf8(edited)) return {};
  const std::string rendered = SkillsInjector::composeSkillFile(skill, edit.name);
  // Changed in the library meanwhile: both changes are kept apart. A file that stands for no
  // rendering held bytes already kept in the Trash that the mirror could not yet write over
  // (the user still at work on them): what the user went on with is theirs to take.
  const auto written = edit.written->rendered.find(std::string(kSkillFile));
  if (written != edit.written->rendered.end() && sha256Hex(rendered) != written->second.digest) {
    return {};
  }

  const auto user = SkillFrontmatter::parse(edited);
  std::optional<std::string> description;
  if (user.description && user.description != SkillFrontmatter::parse(rendered).description) {
    description = user.description;
  }
  // The text judged above is the one the edit goes into: a save since then is the library's
  // change, and the write below compares again in one step with it.
  const std::string& libraryText = skill.content;
  MirrorWorkCounters::countLibraryFileJudged();
  const auto text =
      SkillTextEdit::withBody(libraryText, AgentSkillManager::strippedBody(edited), description);
  if (!text) return {};
  // The library may hold the edit already (a save taken back before, made again).
  const bool writes = *text != libraryText;
  if (writes && ((!holdsEveryLine(AgentSkillManager::strippedBody(libraryText),
                                  AgentSkillManager::strippedBody(*text)) &&
                  !keepFormer(std::string(kSkillFile), libraryText, SkillAsset::defaultMode)) ||
                 !library.replaceSkillText(skill, libraryText, *text) ||
                 !onDisk(AgentSkillManager::skillMarkdownURL(*skill.fileURL)))) {
    return {};
  }
  const auto after = writes ? AgentSkillManager::parseSkillText(*text, *skill.fileURL) : skill;
  const std::string renderedAfter = SkillsInjector::composeSkillFile(after, edit.name);
  // What the library cannot hold of it (the name line, Varno's mark) is kept apart.
  if (!rendersAsEdited(renderedAfter, edited)) {
    return writes ? Taken{TakeBack::part, std::nullopt} : Taken{};
  }
  // The same text but for white space at its ends stays as the user left it; a description a
  // client could not read as it stands takes the rendering's form.
  if (trimWhitespaceAndNewlines(renderedAfter) != trimWhitespaceAndNewlines(edited)) {
    return {TakeBack::whole, std::nullopt, writes};
  }
  return {TakeBack::whole,
          MirrorRecord::Rendering{sha256Hex(renderedAfter), SkillAsset::defaultMode}, writes};
}

// A file of the mirror folder into the folder skill's own folder, with the permission bits it
// has there, where the library's file is still the one rendered (or, for a file the user added,
// there is none). What of the library's file the edit drops is kept first, as for SKILL.md.
Taken takeBackFile(AgentSkillManager& library, const AgentSkill& skill, const MirrorEdit& edit,
                   const std::string& path, const std::string& bytes, unsigned mode,
                   const KeepFormer& keepFormer) {
  if (!skill.fileURL || !realFolderAt(*skill.fileURL)) return {};
  const fs::path file = *skill.fileURL / path;
  std::optional<std::string> inLibrary;
  if (somethingAt(file)) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(file, error))) return {};
    inLibrary = sha256HexOfFile(file);
    if (!inLibrary) return {};
  }
  // As for SKILL.md: a file standing for no rendering goes on from bytes already kept.
  const auto written = edit.written->rendered.find(path);
  if (written != edit.written->rendered.end() && inLibrary != written->second.digest) return {};
  if (written == edit.written->rendered.end() && inLibrary && !edit.written->files.count(path)) {
    return {};
  }
  if (inLibrary) {
    const auto former = mirrorFileBytes(file);
    if (!former || sha256Hex(*former) != *inLibrary) return {};
    std::error_code error;
    const auto formerMode =
        static_cast<unsigned>(fs::symlink_status(file, error).permissions()) & 0777;
    if (!holdsEveryLine(*former, bytes) &&
        !keepFormer(path, *former, error ? SkillAsset::defaultMode : formerMode)) {
      return {};
    }
  }
  MirrorWorkCounters::countLibraryFileJudged();
  if (!library.replaceSkillAsset(skill, path, inLibrary, bytes, mode) || !onDisk(file)) {
    return {};
  }
  return {TakeBack::whole, MirrorRecord::Rendering{sha256Hex(bytes), mode}};
}

std::string listedPaths(const std::vector<std::string>& items) { return joinText(items, ", "); }

}  // namespace

std::optional<AgentSkill> SkillsInjector::librarySkill(const std::string& source) const {
  if (!isPlainPathComponent(source)) return std::nullopt;
  const fs::path location = library_.skillsDirectory() / source;
  if (!realFolderAt(location) && location.extension() != ".md") return std::nullopt;
  try {
    return AgentSkillManager::parseSkillText(
        readUtf8File(AgentSkillManager::skillMarkdownURL(location)), location);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string SkillsInjector::reachedAt(const MirrorEdit& edit,
                                      const std::vector<SkillTarget>& targets) const {
  std::vector<std::string> links;
  const fs::path folder = edit.folder.lexically_normal();
  for (const auto& target : targets) {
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
                                 const std::map<std::string, unsigned>& modes,
                                 const std::optional<std::string>& skillText,
                                 const PassInputs& inputs) const {
  SkillPayload payload;
  // Kept as a folder skill of its own: the Trash gives it back whole, beside the library's, each
  // file with its bits.
  payload.filename = edit.name;
  payload.files = files;
  const auto kept = payload.files.find(std::string(kSkillFile));
  if (kept != payload.files.end() && isValidUtf8(kept->second)) {
    payload.content = kept->second;
    payload.files.erase(kept);
  } else if (kept == payload.files.end() && skillText) {
    payload.content = *skillText;
  }
  for (const auto& [path, bytes] : payload.files) {
    const auto mode = modes.find(path);
    payload.modes.emplace(path,
                          mode == modes.end() ? SkillAsset::defaultMode : mode->second & 0777);
  }
  TrashedItem item;
  item.id = makeUuidText();
  item.kind = TrashKind::skill;
  item.name = title;
  item.deletedAt = std::chrono::floor<std::chrono::seconds>(inputs.now());
  item.note = "edited in " + reachedAt(edit, inputs.targets);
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

namespace {

// The permission bits a file of the edit has: as it stands, else (bytes that reached a file on
// its way out) as the record knows them.
unsigned modeInEdit(const MirrorEdit& edit, const std::string& path) {
  if (const auto found = edit.now.modes.find(path); found != edit.now.modes.end()) {
    return found->second;
  }
  if (edit.written) {
    if (const auto found = edit.written->modes.find(path); found != edit.written->modes.end()) {
      return found->second;
    }
  }
  return SkillAsset::defaultMode;
}

// Whether only the file's bits changed: its bytes are those the record knows.
bool bitsOnly(const MirrorEdit& edit, const std::string& path) {
  if (!edit.written || edit.bytes.count(path)) return false;
  const auto known = edit.written->files.find(path);
  const auto now = edit.now.files.find(path);
  return known != edit.written->files.end() && now != edit.now.files.end() && now->second &&
         *now->second == known->second;
}

std::string describedLeftOut(const MirrorEdit& edit, const std::string& path) {
  const auto found = edit.now.leftOut.find(path);
  if (found == edit.now.leftOut.end()) return path;
  switch (found->second.why) {
    case MirrorFolderState::Uncarried::hidden:
      return path + " (hidden)";
    case MirrorFolderState::Uncarried::link:
      return path + " (a link)";
    case MirrorFolderState::Uncarried::tooLarge:
      if (found->second.stamp.size > MirrorFolderState::maxFileSize) {
        return path + " (over " + std::to_string(SkillFolderFiles::maxFileBytes / (1024 * 1024)) +
               " MiB)";
      }
      return path + " (beyond what one skill holds)";
    case MirrorFolderState::Uncarried::notAFile:
      return path + " (not a plain file)";
    case MirrorFolderState::Uncarried::unreadableName:
      return decodeUtf8Lossy(path) + " (a name that isn\u2019t UTF-8)";
  }
  return path;
}

}  // namespace

SkillsInjector::KeptEdit SkillsInjector::keepEdit(const MirrorEdit& edit) {
  Told told;
  auto kept = keepEdit(edit, told, passInputs());
  deliver(told);
  return kept;
}

SkillsInjector::KeptEdit SkillsInjector::keepEdit(const MirrorEdit& edit, Told& told,
                                                  const PassInputs& inputs) const {
  KeptEdit result;
  // Only a folder the record names is known to be rendered from a skill, and from which one.
  std::optional<AgentSkill> skill;
  if (edit.written) skill = librarySkill(edit.written->source);
  const std::string title = skill ? skill->title : edit.name;

  // Every file's bytes first, read whole. One that cannot be read, or is held open by a writer
  // (halfway through a save), leaves the folder as it is, before anything is taken: the next
  // judgement finds it. One saved again since it was judged is taken as it is now.
  std::map<std::string, std::string> judgedBytes;
  for (const auto& path : edit.paths()) {
    if (path == kSkillFile && bitsOnly(edit, path)) continue;
    if (const auto given = edit.bytes.find(path); given != edit.bytes.end()) {
      judgedBytes.emplace(path, given->second);
      continue;
    }
    auto bytes = MirrorReplace::readAlone(edit.folder / path);
    if (!bytes) return result;
    const auto judged = edit.now.files.find(path);
    const std::string digest = sha256Hex(*bytes);
    if (judged == edit.now.files.end() || judged->second != digest) {
      result.standing.emplace(path, digest);
    }
    judgedBytes.emplace(path, std::move(*bytes));
  }

  std::vector<std::string> takenBack;
  std::map<std::string, std::string> kept;
  std::map<std::string, unsigned> keptModes;
  for (const auto& path : edit.paths()) {
    const unsigned mode = modeInEdit(edit, path);
    if (path == kSkillFile && bitsOnly(edit, path)) {
      // The skill's text with other bits: the user's, and nothing the library holds. It stays.
      const auto rendered = edit.written->rendered.find(path);
      if (rendered != edit.written->rendered.end()) {
        result.leftInPlace.emplace(path, rendered->second);
      }
      continue;
    }
    const auto bytes = std::optional<std::string>(judgedBytes.at(path));
    Taken taken;
    if (skill && !edit.late) {
      const auto keepFormer = [&](const std::string& formerPath, const std::string& former,
                                  unsigned formerMode) {
        return keepInTrash(edit, title, {{formerPath, former}}, {{formerPath, formerMode}},
                           skill->content, inputs);
      };
      taken = path == kSkillFile
                  ? takeBackSkillFile(library_, *skill, edit, *bytes, keepFormer)
                  : takeBackFile(library_, *skill, edit, path, *bytes, mode, keepFormer);
    }
    if (taken.how != TakeBack::nothing && taken.wroteLibrary) {
      takenBack.push_back(path);
      result.libraryChanged = true;
    }
    if (taken.how == TakeBack::whole) {
      if (taken.rendering) result.leftInPlace.emplace(path, *taken.rendering);
    } else {
      kept.emplace(path, *bytes);
      keptModes.emplace(path, mode);
    }
  }
  if (!kept.empty()) {
    const auto judgedText = judgedBytes.find(std::string(kSkillFile));
    const auto text = judgedText != judgedBytes.end()
                          ? std::optional<std::string>(judgedText->second)
                          : MirrorReplace::readAlone(edit.folder / kSkillFile);
    if (!keepInTrash(edit, title, kept, keptModes,
                     text && isValidUtf8(*text) ? text : std::optional<std::string>(), inputs)) {
      return result;
    }
  }
  result.kept = true;

  const std::string where = reachedAt(edit, inputs.targets);
  std::string notice;
  if (!takenBack.empty()) {
    notice = SkillEditNotices::text({title, where, takenBack});
  }
  if (!kept.empty()) {
    std::vector<std::string> names;
    for (const auto& [path, bytes] : kept) names.push_back(path);
    notice += std::string(notice.empty() ? "" : " ") + "Varno kept " +
              (takenBack.empty() ? "your changes to \u201c" + title + "\u201d in " + where
                                 : std::string("what your library\u2019s copy can\u2019t hold")) +
              " in the Trash, where you can restore them as a skill: " + listedPaths(names) + ".";
  }
  // Nothing aside is routine, and told once however often the skill is saved; what names the
  // Trash is the user's only road to their work.
  if (kept.empty() && !takenBack.empty()) {
    told.push_back({SkillEditNotices::TakenIntoLibrary{title, where, takenBack}, {}});
  } else if (!notice.empty()) {
    told.push_back({std::nullopt, std::move(notice)});
  }
  return result;
}

void SkillsInjector::tellLeftOut(const MirrorEdit& edit, const std::vector<std::string>& paths,
                                 Told& told, const PassInputs& inputs) const {
  std::optional<AgentSkill> skill;
  if (edit.written) skill = librarySkill(edit.written->source);
  const std::string title = skill ? skill->title : edit.name;
  std::vector<std::string> described;
  for (const auto& path : paths) described.push_back(describedLeftOut(edit, path));
  told.push_back(
      {std::nullopt,
       "Varno left " + listedPaths(described) + " in \u201c" + title + "\u201d at " +
           reachedAt(edit, inputs.targets) +
           " as you put them there: a skill in your library holds only plain files within its "
           "bounds, so Varno doesn\u2019t take these into it, and never copies, keeps or removes "
           "them."});
}

void SkillsInjector::keepNotices(const Told& told) const {
  if (told.empty()) return;
  const std::lock_guard<std::mutex> held(editNotices_->lock);
  for (const auto& notice : told) {
    if (notice.taken) {
      appLog("[SkillsInjector] " + SkillEditNotices::text(*notice.taken));
      editNotices_->notices.add(*notice.taken);
    } else {
      appLog("[SkillsInjector] " + notice.aboutUsersWork);
      editNotices_->notices.addAboutUsersWork(notice.aboutUsersWork);
    }
  }
}

void SkillsInjector::deliver(const Told& told) {
  keepNotices(told);
  if (!told.empty()) editNoticeObservers_.notify();
}

std::vector<std::string> SkillsInjector::editNotices() const {
  const std::lock_guard<std::mutex> held(editNotices_->lock);
  return editNotices_->notices.pending();
}

std::vector<std::string> SkillsInjector::takeEditNotices() {
  const std::lock_guard<std::mutex> held(editNotices_->lock);
  return editNotices_->notices.take();
}

}  // namespace varno
