// The skills mirror: rendering the active skills into <home>/.agent/skills-rendered.
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "Managers/Skills/MirrorRecord.hpp"
#include "Managers/Skills/MirrorReplace.hpp"
#include "Managers/Skills/MirrorWorkCounters.hpp"
#include "Managers/Skills/SkillFolderFiles.hpp"
#include "Managers/Skills/SkillHeaderKeys.hpp"
#include "Managers/Skills/SkillTextEdit.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Managers/Support/FreedMemory.hpp"
#include "Managers/Support/SomethingAt.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Text/TextJoin.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "VarnoControlPlane/Sha256.hpp"
#include "VarnoControlPlane/StableSkillID.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

std::map<std::string, std::string> digestsOf(
    const std::map<std::string, SkillsInjector::RenderedFile>& files) {
  std::map<std::string, std::string> digests;
  for (const auto& [path, file] : files) digests.emplace(path, sha256Hex(file.bytes));
  return digests;
}

// One skill's rendered files while a render holds them: a render reads, compares and writes one
// skill at a time, so a large library never sits in memory whole.
struct HeldFiles {
  explicit HeldFiles(std::map<std::string, SkillsInjector::RenderedFile> rendered)
      : files(std::move(rendered)), held(bytesOf(files)) {}

  static std::uint64_t bytesOf(const std::map<std::string, SkillsInjector::RenderedFile>& files) {
    std::uint64_t bytes = 0;
    for (const auto& [path, file] : files) bytes += file.bytes.size();
    return bytes;
  }

  std::map<std::string, SkillsInjector::RenderedFile> files;
  MirrorWorkCounters::HeldRendering held;
};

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
// the way stays: a file to be written below it is then not written.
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

// The folders a removed file leaves empty go, from its own up to `folder` (kept): no walk, and
// nothing the user keeps in a folder of their own.
void removeEmptyParents(const fs::path& folder, const std::string& path) {
  const fs::path top = folder.lexically_normal();
  for (fs::path level = (folder / path).parent_path().lexically_normal();
       level != top && level.has_relative_path(); level = level.parent_path()) {
    if (::rmdir(level.c_str()) != 0) break;
  }
}

// Forgets one file of a folder's record.
void forget(MirrorRecord::Folder& entry, const std::string& path) {
  entry.files.erase(path);
  entry.modes.erase(path);
  entry.stamps.erase(path);
  entry.rendered.erase(path);
}

// The record's entry for a folder as it was judged: every file as it stands, each that is no
// part of the edit standing for what it stood for (as the record says, or, for a folder the
// record does not name, the rendering of now it equals).
MirrorRecord::Folder judgedEntry(const MirrorEdit& edit, const std::string& source,
                                 const std::map<std::string, std::string>& wouldRender) {
  MirrorRecord::Folder entry;
  entry.source = source;
  entry.files = edit.now.digests();
  entry.stamps = edit.now.stamps;
  entry.leftOut = edit.now.leftOutStamps();
  for (const auto& [path, digest] : entry.files) {
    entry.modes.emplace(path, edit.now.modes.at(path));
  }
  // A file a writer held open was not judged: it stands as the record knew it.
  if (edit.written) {
    for (const auto& path : edit.now.busy) {
      const auto& written = *edit.written;
      if (const auto file = written.files.find(path); file != written.files.end()) {
        entry.files.insert_or_assign(path, file->second);
      }
      if (const auto mode = written.modes.find(path); mode != written.modes.end()) {
        entry.modes.insert_or_assign(path, mode->second);
      }
      if (const auto rendered = written.rendered.find(path); rendered != written.rendered.end()) {
        entry.rendered.insert_or_assign(path, rendered->second);
      }
    }
  }
  const auto paths = edit.paths();
  for (const auto& [path, digest] : entry.files) {
    if (edit.now.busy.count(path)) continue;
    if (std::binary_search(paths.begin(), paths.end(), path)) continue;
    if (edit.written) {
      const auto rendered = edit.written->rendered.find(path);
      if (rendered != edit.written->rendered.end()) entry.rendered.emplace(path, rendered->second);
    } else if (const auto rendered = wouldRender.find(path);
               rendered != wouldRender.end() && rendered->second == digest) {
      entry.rendered.emplace(path, MirrorRecord::Rendering{digest, std::nullopt});
    }
  }
  return entry;
}

// Makes the folder hold `files`, given how it stood when it was judged (`now`) and its record's
// entry after the user's edits were kept (`entry`, nullptr for a folder made now). A file is
// written only where the library's rendering changed by another road than that file, where the
// file stands for none (its bytes, the user's, were kept in the Trash), or where it is missing;
// one the user changed and the library took back stays as the user left it. What is no longer
// rendered goes. Each file is replaced or removed only as it was judged (MirrorReplace), what
// reached it since going to `keep`; what the mirror cannot carry, and anything that changed or
// came after the judgement, stays; a file someone held open goes to `waiting`, to be written
// once it is free. Returns the folder's entry as it stands now.
MirrorRecord::Folder writeFolder(const fs::path& folder,
                                 const std::map<std::string, SkillsInjector::RenderedFile>& files,
                                 const MirrorFolderState& now, const MirrorRecord::Folder* entry,
                                 const MirrorReplace::Keep& keep, std::vector<fs::path>& waiting) {
  MirrorRecord::Folder result = entry ? *entry : MirrorRecord::Folder();
  for (const auto& path : now.busy) waiting.push_back(folder / path);
  for (const auto& [path, digest] : now.files) {
    // A file that could not be read could not be judged (nor kept): it stays.
    if (files.count(path) || !digest) continue;
    const auto removed = MirrorReplace::remove(folder, path, *digest, keep);
    if (removed == MirrorReplace::Outcome::written) {
      forget(result, path);
      removeEmptyParents(folder, path);
    } else if (removed == MirrorReplace::Outcome::busy) {
      waiting.push_back(folder / path);
    }
  }
  for (const auto& [path, file] : files) {
    // What the user put there that the mirror cannot carry stays as it is, and so does a file a
    // writer held open.
    if (now.leftOut.count(path) || now.busy.count(path)) continue;
    const MirrorRecord::Rendering wanted{sha256Hex(file.bytes), file.mode};
    const auto stood = now.files.find(path);
    if (stood != now.files.end() && !stood->second) continue;
    const auto recorded = result.files.find(path);
    const bool unchanged = stood != now.files.end() && recorded != result.files.end() &&
                           recorded->second == *stood->second;
    const auto rendered = result.rendered.find(path);
    if (unchanged && rendered != result.rendered.end() &&
        rendered->second.digest == wanted.digest) {
      // It stands for the library's rendering still. Only bits the library changed reach it.
      if (rendered->second.mode != wanted.mode) {
        const auto standing = now.modes.find(path);
        if ((standing != now.modes.end() && standing->second == file.mode) ||
            SkillFolderFiles::applyMode(folder, path, file.mode)) {
          rendered->second.mode = file.mode;
          result.modes[path] = file.mode;
        }
      }
      continue;
    }
    if (!makeRealFolders(folder, (folder / path).parent_path())) continue;
    // Bits the user gave the file stay while the library's are the same.
    unsigned mode = file.mode;
    if (unchanged && rendered != result.rendered.end() && rendered->second.mode == file.mode) {
      mode = now.modes.at(path);
    }
    const std::optional<std::string> judged =
        stood == now.files.end() ? std::nullopt : stood->second;
    const auto replaced = MirrorReplace::replace(folder, path, file.bytes, judged, keep, mode);
    if (replaced == MirrorReplace::Outcome::written) {
      forget(result, path);
      result.files.emplace(path, wanted.digest);
      result.modes.emplace(path, mode);
      result.rendered.emplace(path, wanted);
    } else if (replaced == MirrorReplace::Outcome::busy) {
      waiting.push_back(folder / path);
    }
  }
  return result;
}

// Names what the user put in the folder that the mirror cannot carry and was not told of as it
// stands (a large file again when it changed, anything else once while it stays).
void nameLeftOut(const MirrorEdit& edit, const SkillsInjector::MirrorOptions& options) {
  std::vector<std::string> untold;
  for (const auto& [path, left] : edit.now.leftOut) {
    const auto told = edit.written ? edit.written->leftOut.find(path)
                                   : std::map<std::string, FileStamp>::const_iterator();
    const bool wasTold =
        edit.written && told != edit.written->leftOut.end() &&
        (left.why != MirrorFolderState::Uncarried::tooLarge || told->second == left.stamp);
    if (!wasTold) untold.push_back(path);
  }
  if (untold.empty()) return;
  appLog("[SkillsInjector] left what the mirror cannot carry in " + edit.folder.string() + ": " +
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
  std::vector<const AgentSkill*> pointed;
  pointed.reserve(skills.size());
  for (const auto& skill : skills) pointed.push_back(&skill);
  return namesOf(pointed, slugFor);
}

std::vector<std::string> SkillsInjector::namesOf(const std::vector<const AgentSkill*>& skills,
                                                 const SlugFor& slugFor) {
  std::vector<std::string> names;
  std::set<std::string> used;
  for (const AgentSkill* skill : skills) {
    const std::string slug =
        cutName(slugFor ? slugFor(*skill) : defaultSafeName(*skill), maxNameLength);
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
  return skillHeaderKeys::withEntries("---\nname: " + name + "\ndescription: " +
                                          SkillTextEdit::yamlDescription(skill.description) +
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

SkillsInjector::PassInputs SkillsInjector::passInputs() const {
  return {library_.sharedSkills(), targets_, now_};
}

SkillsInjector::RenderPass SkillsInjector::renderPass(
    const PassInputs& inputs, std::map<std::string, MirrorFolderState::KnownDigests> known) const {
  RenderPass pass;
  MirrorOptions options;
  options.known = std::move(known);
  std::vector<const AgentSkill*> active;
  for (const auto& skill : *inputs.skills) {
    (skill.isActive ? active : options.switchedOff).push_back(&skill);
  }
  // Each notice is kept as it is found, as a render here would: a quit that drops the pass's
  // result still leaves it for the next opening.
  options.keep = [this, &pass, &inputs](const MirrorEdit& edit) {
    Told told;
    auto kept = keepEdit(edit, told, inputs);
    keepNotices(told);
    pass.told = pass.told || !told.empty();
    pass.libraryChanged = pass.libraryChanged || kept.libraryChanged;
    return kept;
  };
  options.leftOut = [this, &pass, &inputs](const MirrorEdit& edit,
                                           const std::vector<std::string>& paths) {
    Told told;
    tellLeftOut(edit, paths, told, inputs);
    keepNotices(told);
    pass.told = true;
  };
  options.stop = [stop = stopRender_] { return stop->load(); };
  pass.outcome = renderMirror(active, mirrorURL_, options);
  pass.stopped = stopRender_->load();
  return pass;
}

void SkillsInjector::regenerateMirror(
    std::map<std::string, MirrorFolderState::KnownDigests> known) {
  // A reload of the library while this renders (its after-load work, after a take-back) asks
  // for one more pass instead of a render inside the render.
  if (rendering_) {
    renderAgain_ = true;
    return;
  }
  // A pass on the worker writes the same folders: this one judges what it left.
  if (passOnWorker_) work_.waitForWorkers();
  rendering_ = true;
  struct Rendered {
    bool& rendering;
    ~Rendered() { rendering = false; }
  } rendered{rendering_};
  // A writer that saves without pause (an agent appending in a loop) would have every pass take
  // back a new edit: the passes stop after a few, the library loaded with the last edit taken
  // (the folder stands as the user left it, and the next render goes on from there).
  constexpr int kMaxPasses = 3;
  RenderOutcome outcome;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    renderAgain_ = false;
    auto rendered = renderPass(passInputs(), pass == 0 ? std::move(known) : decltype(known)());
    if (rendered.told) editNoticeObservers_.notify();
    outcome = std::move(rendered.outcome);
    // The library holds the user's edits now: the next pass renders from it once it is loaded.
    if (rendered.libraryChanged) library_.loadSkills();
    if (!renderAgain_) break;
  }
  waiting_ = std::move(outcome.waiting);
  if (!waiting_.empty() || MirrorReplace::holdsFilesUnder(mirrorURL_)) lookAgainLater();
}

void SkillsInjector::regenerateMirrorInBackground() {
  if (rendering_ || renderCycle_) {
    // What the running render reads may be from before the change: one more pass follows it.
    renderAgain_ = true;
    return;
  }
  renderCycle_ = true;
  takeBackPasses_ = 0;
  startBackgroundPass();
}

void SkillsInjector::startBackgroundPass() {
  renderAgain_ = false;
  passOnWorker_ = true;
  // The library's list and the injector's settings as they are now go with the pass: the worker
  // reads neither the manager nor a member the window's thread may change.
  work_.run(
      [this, inputs = passInputs()] {
        auto pass = renderPass(inputs, {});
        // What the pass read and compared was freed on this thread: given back here, it costs
        // the window's thread nothing and leaves the window as large as before the render.
        returnFreedMemory();
        return pass;
      },
      [this](RenderPass pass) { finishBackgroundPass(std::move(pass)); });
}

void SkillsInjector::finishBackgroundPass(RenderPass pass) {
  passOnWorker_ = false;
  if (pass.told) editNoticeObservers_.notify();
  // Ended short by a quit that did not end the application after all (a test's services): what
  // waits for the render waits for a whole one.
  if (pass.stopped) {
    if (pass.libraryChanged) library_.loadSkills();
    startBackgroundPass();
    return;
  }
  // Asked by a change of the library while the pass ran, not by the pass's own take-back.
  const bool asked = renderAgain_;
  // The reload's after-load work asks for the next pass (renderCycle_ still holds).
  if (pass.libraryChanged) library_.loadSkills();
  takeBackPasses_ = asked ? 0 : takeBackPasses_ + 1;
  // A writer that saves without pause would have every pass take back a new edit: the passes
  // that follow only take-backs stop after a few (the folder stands as the user left it).
  constexpr int kMaxPasses = 3;
  if (renderAgain_ && takeBackPasses_ < kMaxPasses && !stopRender_->load()) {
    startBackgroundPass();
    return;
  }
  renderCycle_ = false;
  renderAgain_ = false;
  waiting_ = std::move(pass.outcome.waiting);
  if (!waiting_.empty() || MirrorReplace::holdsFilesUnder(mirrorURL_)) lookAgainLater();
  auto next = std::move(afterRender_);
  afterRender_.clear();
  for (auto& work : next) work();
}

void SkillsInjector::afterRender(std::function<void()> next) {
  afterRender_.push_back(std::move(next));
  regenerateMirrorInBackground();
}

void SkillsInjector::lookAgainLater() {
  if (mirrorLook_) return;
  mirrorLook_ = dispatcher_.postAfter(lookAgainAfter, [this] {
    mirrorLook_ = {};
    // A look costs a walk of the mirror and a reading of the library: only once something can
    // go on.
    const bool free = MirrorReplace::holdsSettleableFileUnder(mirrorURL_) ||
                      std::any_of(waiting_.begin(), waiting_.end(),
                                  [](const fs::path& file) { return MirrorReplace::isFree(file); });
    if (free) {
      regenerateMirrorInBackground();
    } else if (!waiting_.empty() || MirrorReplace::holdsFilesUnder(mirrorURL_)) {
      lookAgainLater();
    }
  });
}

std::map<std::string, SkillsInjector::RenderedFile> SkillsInjector::renderedFiles(
    const AgentSkill& skill, const std::string& name, const Compose& compose) {
  std::map<std::string, RenderedFile> files;
  // The name line is the folder's name: clients take a skill's name from it, expect it to
  // match the folder, and keep only one skill of a name.
  files.emplace(AgentSkillManager::folderSkillFileName,
                RenderedFile{compose ? compose(skill) : composeSkillFile(skill, name)});
  if (!skill.fileURL || !realFolderAt(*skill.fileURL)) return files;
  // A folder skill's helper files go where the skill goes, whatever folder they sit in: the same
  // files the library, a backup and a pack carry, each with its permission bits (a script stays
  // executable where the client runs it), read in the same walk.
  for (auto& file : SkillFolderFiles::read(*skill.fileURL).files) {
    const std::string entryName = fs::path(file.relativePath).filename().string();
    MirrorWorkCounters::countLibraryFileRead();
    if (isAtomicWriteTemporaryName(entryName) || !isValidUtf8(file.relativePath)) continue;
    files.emplace(file.relativePath, RenderedFile{std::move(file.data), file.mode});
  }
  return files;
}

std::map<std::string, std::map<std::string, std::string>> SkillsInjector::renderedDigests(
    const std::vector<AgentSkill>& skills) {
  std::vector<const AgentSkill*> active;
  for (const auto& skill : skills) {
    if (skill.isActive) active.push_back(&skill);
  }
  std::map<std::string, std::map<std::string, std::string>> rendered;
  const auto names = namesOf(active, {});
  for (std::size_t i = 0; i < active.size(); ++i) {
    rendered.emplace(names[i], digestsOf(renderedFiles(*active[i], names[i])));
  }
  for (const auto& skill : skills) {
    if (skill.isActive) continue;
    const std::string name = defaultSafeName(skill);
    if (!rendered.count(name)) rendered.emplace(name, digestsOf(renderedFiles(skill, name)));
  }
  return rendered;
}

SkillsInjector::RenderOutcome SkillsInjector::renderMirror(
    const std::vector<AgentSkill>& activeSkills, const fs::path& root,
    const MirrorOptions& options) {
  std::vector<const AgentSkill*> skills;
  skills.reserve(activeSkills.size());
  for (const auto& skill : activeSkills) skills.push_back(&skill);
  return renderMirror(skills, root, options);
}

SkillsInjector::RenderOutcome SkillsInjector::renderMirror(
    const std::vector<const AgentSkill*>& activeSkills, const fs::path& root,
    const MirrorOptions& options) {
  RenderOutcome outcome;
  std::error_code ignored;
  fs::create_directories(root, ignored);
  const auto slugOf = [&options](const AgentSkill& skill) {
    return cutName(options.slugFor ? options.slugFor(skill) : defaultSafeName(skill),
                   maxNameLength);
  };
  const std::vector<std::string> names = namesOf(activeSkills, options.slugFor);
  // Each folder's skill; its files are read and rendered only when its folder is judged or
  // written, and let go after.
  std::map<std::string, const AgentSkill*> wanted;
  std::map<std::string, std::string> sources;
  for (std::size_t i = 0; i < activeSkills.size(); ++i) {
    const AgentSkill& skill = *activeSkills[i];
    const std::string& name = names[i];
    if (name != slugOf(skill)) {
      appLog("[SkillsInjector] slug collision for \"" + skill.title + "\" \u2192 \"" + name + "\"");
    }
    wanted.emplace(name, &skill);
    sources.emplace(name, skill.fileURL ? skill.fileURL->filename().string() : std::string());
  }

  // What stands in the root now; nothing is written or removed when that cannot be told.
  std::vector<std::string> folders;
  std::error_code error;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (realFolderAt(it->path())) folders.push_back(it->path().filename().string());
  }
  if (error) return outcome;

  // What differs from what the mirror last wrote is the user's: kept before anything of the
  // folder is written over or removed. A folder the record does not name (an older version
  // wrote it) is the mirror's as far as it holds what would be rendered there now.
  MirrorRecord record(root);
  const auto wouldRender = [&](const std::string& name) -> std::map<std::string, std::string> {
    if (const auto found = wanted.find(name); found != wanted.end()) {
      const HeldFiles files(renderedFiles(*found->second, name, options.compose));
      return digestsOf(files.files);
    }
    for (const AgentSkill* skill : options.switchedOff) {
      if (slugOf(*skill) != name) continue;
      const HeldFiles files(renderedFiles(*skill, name, options.compose));
      return digestsOf(files.files);
    }
    return {};
  };

  // Each file goes only as it was judged: what reached it since is the user's, kept as an edit of
  // its own before it goes.
  const auto keepFor = [&](const std::string& name) -> MirrorReplace::Keep {
    return [&options, &record, &root, name](const std::string& path, const std::string& bytes) {
      if (!options.keep) return false;
      MirrorEdit late;
      late.late = true;
      late.name = name;
      late.folder = root / name;
      if (const auto* written = record.find(name)) late.written = *written;
      const bool known = late.written && late.written->files.count(path);
      (known ? late.changed : late.added).push_back(path);
      late.bytes.emplace(path, bytes);
      return options.keep(late).kept;
    };
  };
  const auto keepForFolder = [&](const fs::path& folder) {
    return keepFor(folder.filename().string());
  };
  MirrorReplace::settleHeld(root, keepForFolder);

  std::map<std::string, MirrorFolderState> standing;  // the folders that may be written over
  // The folders whose edits the library took: its reload renders them from what it holds now.
  std::set<std::string> takenBack;
  const auto stopped = [&options] { return options.stop && options.stop(); };
  for (const auto& name : folders) {
    // Left before it is judged: the record keeps what it knew of it.
    if (stopped()) break;
    const MirrorRecord::Folder* written = record.find(name);
    const auto known = options.known.find(name);
    const auto rendering = written ? std::map<std::string, std::string>() : wouldRender(name);
    MirrorEdit edit = MirrorEdit::of(
        name, root / name, written, rendering,
        known == options.known.end() ? MirrorFolderState::KnownDigests() : known->second);
    nameLeftOut(edit, options);
    const auto source = sources.find(name);
    MirrorRecord::Folder entry = judgedEntry(
        edit,
        written ? written->source : (source == sources.end() ? std::string() : source->second),
        rendering);
    if (!edit.empty()) {
      const KeptEdit kept = options.keep ? options.keep(edit) : KeptEdit();
      if (!kept.kept) {
        // Left as it is, and looked at again once a reader or writer holding a file of it is
        // done (the edit could not be read whole then).
        for (const auto& path : edit.paths()) {
          if (!MirrorReplace::isFree(root / name / path))
            outcome.waiting.push_back(root / name / path);
        }
        for (const auto& path : edit.now.busy) outcome.waiting.push_back(root / name / path);
        // What was told of what it cannot carry is not told again.
        if (written) {
          MirrorRecord::Folder same = *written;
          same.leftOut = edit.now.leftOutStamps();
          record.set(name, std::move(same));
        }
        continue;
      }
      for (const auto& path : edit.paths()) {
        const auto left = kept.leftInPlace.find(path);
        if (left != kept.leftInPlace.end()) entry.rendered.insert_or_assign(path, left->second);
      }
      // A file saved again since it was judged was taken as it is now: it stands for what was
      // taken, in the record and for the writes below (which would otherwise take the newer
      // bytes for a change after the judgement and keep them a second time).
      for (const auto& [path, digest] : kept.standing) {
        entry.files.insert_or_assign(path, digest);
        entry.stamps.erase(path);
        edit.now.files.insert_or_assign(path, digest);
        edit.now.stamps.erase(path);
      }
      if (kept.libraryChanged) takenBack.insert(name);
    }
    record.set(name, std::move(entry));
    standing.emplace(name, std::move(edit.now));
  }
  saveQuietly(record);
  if (stopped()) return outcome;

  for (const auto& [name, skill] : wanted) {
    if (stopped()) {
      saveQuietly(record);
      return outcome;
    }
    if (takenBack.count(name)) continue;
    const fs::path folder = root / name;
    const auto found = standing.find(name);
    MirrorRecord::Folder entry;
    if (found != standing.end()) {
      const HeldFiles files(renderedFiles(*skill, name, options.compose));
      entry = writeFolder(folder, files.files, found->second, record.find(name), keepFor(name),
                          outcome.waiting);
    } else if (somethingAt(folder) || (fs::create_directory(folder, error), error)) {
      // A folder kept as it is, or something else standing at the name (a link there would
      // lead the writes out of the mirror): left alone.
      continue;
    } else {
      const HeldFiles files(renderedFiles(*skill, name, options.compose));
      entry = writeFolder(folder, files.files, {}, nullptr, keepFor(name), outcome.waiting);
    }
    entry.source = sources[name];
    record.set(name, std::move(entry));
  }

  for (const auto& [name, state] : standing) {
    if (wanted.count(name) || takenBack.count(name)) continue;
    const fs::path folder = root / name;
    auto entry = writeFolder(folder, {}, state, record.find(name), keepFor(name), outcome.waiting);
    // What stays (what the mirror cannot carry, something saved since) keeps the folder, and is
    // judged next time.
    if (::rmdir(folder.c_str()) != 0 && realFolderAt(folder)) record.set(name, std::move(entry));
  }
  std::vector<std::string> gone;
  for (const auto& [name, folder] : record.folders()) {
    if (!realFolderAt(root / name)) gone.push_back(name);
  }
  for (const auto& name : gone) record.erase(name);
  // What an opener reached as this render replaced it and is done with already; what it took
  // away where no lease tells waits for the next look.
  MirrorReplace::settleHeldOfThisLook(root, keepForFolder);
  saveQuietly(record);
  return outcome;
}

}  // namespace varno
