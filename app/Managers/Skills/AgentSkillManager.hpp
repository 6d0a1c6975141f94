#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Skills/SkillAsset.hpp"
#include "Managers/Support/MessageObserverList.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Managers/Trash/TrashSink.hpp"
#include "Models/AgentSkill.hpp"
#include "VarnoControlPlane/SelfWriteGuard.hpp"

namespace varno {

// The application's skill library over <home>/.agent/skills (the home folder, never
// AGENT_HOME): lists and parses the skill files, writes skills back with the application's
// comment header, creates, deletes (into the trash), restores and installs skills. Every write
// and removal is announced to the write guard, so the application's watcher does not reload for
// it. Lives on the main thread: every call and every observer runs there, but for the writes
// that say otherwise, which hold one lock with every other write. Failures are single log lines;
// nothing throws.
//
// The library on disk: a "<stem>.md" file is a single-file skill; a folder holding SKILL.md is a
// folder skill whose other files are its assets. Hidden entries count like any other, except the
// temporaries of atomic writes; a link to a folder is not a folder skill.
class AgentSkillManager {
 public:
  // The name of a folder skill's markdown file.
  static constexpr const char* folderSkillFileName = "SKILL.md";

  // Touches no file; loadSkills() or initialLoad() reads the folder.
  AgentSkillManager(const std::filesystem::path& home, SelfWriteGuard& guard);
  AgentSkillManager(const AgentSkillManager&) = delete;
  AgentSkillManager& operator=(const AgentSkillManager&) = delete;

  // The application's manager for the current user's home folder, made (and loaded) on first
  // use.
  static AgentSkillManager& shared();

  const std::filesystem::path& skillsDirectory() const { return skillsDirectory_; }
  // Sorted by title in code-point order, stably (equal titles keep listing order).
  const std::vector<AgentSkill>& skills() const { return *skills_; }
  // The same list, shared: a reader on another thread (the mirror's render) keeps the list it
  // was given, without a copy, while a reload publishes a new one.
  std::shared_ptr<const std::vector<AgentSkill>> sharedSkills() const { return skills_; }
  bool isInitializing() const { return initializing_; }
  // Whether the last load could not list the folder (and so published an empty list).
  bool lastListingFailed() const { return lastListingFailed_; }

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // Told, with a sentence for the user, when a delete kept the item because the trash could not
  // take its copy or the item could not be removed: the screen that asked shows it.
  MessageObserverList deleteFailures;

  // Where deleted skills, and files a new skill would replace, go; without one, neither happens.
  void setTrash(TrashSink* trash) { trash_ = trash; }

  // The work that follows every successful load once the manager is initialised (regenerating
  // the skills mirror, then the automatic sync of the clients).
  void setAfterLoad(std::function<void()> afterLoad) { afterLoad_ = std::move(afterLoad); }

  // The first load, while the manager counts as initialising: the after-load work does not run.
  void initialLoad();

  // Lists the skills folder, parses each skill, sorts and publishes the list, then runs the
  // after-load work. A skill keeps its id while its key stays. A listing failure logs "Failed to
  // list skills in directory: <error>" and publishes an empty list without the after-load work,
  // so a passing failure never unlinks the clients' skills.
  void loadSkills();

  // A skill location's markdown file: <location>/SKILL.md for a folder (a link is not followed),
  // else the location itself.
  static std::filesystem::path skillMarkdownURL(const std::filesystem::path& location);

  // The title lower-cased, spaces turned into "-", every character outside a-z, 0-9, "_" and "-"
  // removed; may be empty.
  static std::string titleSlug(std::string_view title);
  // The name of a skill's file or folder without extension; the title slug for a skill not
  // written yet. Stacks and the installed-skill catalog key their records by it.
  static std::string skillKey(const AgentSkill& skill);
  // The markdown after a leading comment header or YAML front matter, trimmed; the text
  // unchanged when it has neither.
  static std::string strippedBody(std::string_view markdown);
  // The file saveSkill writes: the comment header with title, the description when given,
  // activation and tags (joined by ","), then the body on the line after "-->", with nothing
  // added after it.
  static std::string applicationSkillFile(
      std::string_view title, bool active, const std::vector<std::string>& tags,
      std::string_view body, const std::optional<std::string>& description = std::nullopt);
  // The file installSkill writes for a skill's markdown: the comment header with title, the
  // description and tags its own header gives (the description is what clients read to decide
  // when to load the skill) and activation, then the body.
  static std::string installedSkillFile(std::string_view name, bool active,
                                        std::string_view markdown);
  // "\ndescription: <one line>", or "" when there is none or it cannot stand in the comment
  // header.
  static std::string descriptionLine(const std::optional<std::string>& description);
  // Where an asset with this relative path goes under `folder`: nullopt for an empty or absolute
  // path, or one that resolves ("." and ".." segments) to the folder itself or outside it.
  static std::optional<std::filesystem::path> sanitizedAssetURL(
      std::string_view relativePath, const std::filesystem::path& folder);
  // The skill parsed from its text: title and description fallbacks, the estimate of title and
  // description, the id kept from the current list by key.
  AgentSkill parseSkillFile(std::string_view content, const std::filesystem::path& fileURL) const;
  // The same without an id: reads nothing of the list, so a worker may call it.
  static AgentSkill parseSkillText(std::string_view content, const std::filesystem::path& fileURL);

  // Writes the skill with the application's header (a skill without a file becomes
  // "<title slug>.md", "skill.md" for an empty slug) and reloads, also when the write failed.
  void saveSkill(const AgentSkill& skill);
  // Switches the skill on or off, changing only the `active` value of its file (as the store's
  // toggle does), and reloads, also when the write failed.
  void setSkillActive(const AgentSkill& skill, bool active);
  // Switches every skill whose title is in `titles` and whose activation differs, the same way;
  // reloads once when anything was written.
  void setActive(bool active, const std::set<std::string>& titles);
  // Writes the template skill "# <title>" with the tag "Custom" and reloads.
  void createNewSkill(const std::string& title);
  // Puts a copy of the skill (its title, file or folder name and markdown text) in the trash,
  // then removes its file or folder and reloads. When the trash cannot take the copy, the skill
  // stays. An unknown id does nothing.
  void deleteSkill(const std::string& id);
  // Writes `content` into the skills folder under `filename`, or a "-restored" variant of it
  // when taken, then reloads. A name without the ".md" extension is a folder skill's folder: the
  // content becomes its SKILL.md and `assets` its other files (an unsafe path is left out). A
  // failure is logged as "Failed to restore skill <filename>: <error>".
  void restoreSkill(const std::string& filename, const std::string& content,
                    const std::vector<SkillAsset>& assets = {});
  // Installs a skill from outside with its assets and returns the stem it was written under
  // (the file name without ".md", or the folder's name). Without `overwrite` the stem is the
  // first free one of "<slug>", "<slug>-2", …; with it an existing skill of that stem is
  // replaced, only once the new one is written completely. Nullopt on failure, which leaves
  // the library as it was.
  std::optional<std::string> installSkill(const std::string& name, std::string_view markdown,
                                          const std::vector<SkillAsset>& assets, bool active,
                                          bool overwrite);
  // Writes the skill's markdown file (a folder skill's SKILL.md) with `text`, through the write
  // guard and without a reload (it touches the file and the guard alone, so the mirror's render
  // calls it on its worker); false (logged as "Failed to save skill: <error>") when it cannot.
  bool writeSkillText(const AgentSkill& skill, std::string_view text);
  // Writes one file of a folder skill's folder at `relativePath` with `bytes` and exactly the
  // permission bits `mode` (the bits the user gave the file on this computer), the same way;
  // false for a file skill, a path that leaves the folder or passes a link on its way, and a
  // failure.
  bool writeSkillAsset(const AgentSkill& skill, const std::string& relativePath,
                       std::string_view bytes, unsigned mode);
  // writeSkillText and writeSkillAsset for a writer that judged the file first (the mirror's
  // take-back of the user's edit, on its worker): written only while the file still holds
  // `expected` (its bytes; the SHA-256 of the asset's bytes, nullopt while there is none),
  // compared in the same step as the write, so a save made since it was judged is never written
  // over. False, and nothing written, when it changed or cannot be written.
  bool replaceSkillText(const AgentSkill& skill, std::string_view expected, std::string_view text);
  bool replaceSkillAsset(const AgentSkill& skill, const std::string& relativePath,
                         const std::optional<std::string>& expectedDigest, std::string_view bytes,
                         unsigned mode);

  // Puts a folder skill back in its place whole: `content` as its SKILL.md and every asset with
  // its mode, built beside and moved in whole, the folder there before removed only then (the
  // caller has kept it). Reloads; false (logged) when it could not.
  bool putBackFolderSkill(const std::string& folderName, const std::string& content,
                          const std::vector<SkillAsset>& assets);

  // The first stem of "<slug of name>", "<slug>-2", "<slug>-3", … that no file or folder of the
  // library holds: where a new skill goes without replacing one.
  std::string dedupedSkillStem(std::string_view name) const;

  // One skill a setup brings into the library.
  struct IncomingSkill {
    // The skill's stem as the setup names it ("My Skill" for "My Skill.md").
    std::string name;
    std::string markdown;
    std::vector<SkillAsset> assets;
    bool active = true;
  };
  // What became of one incoming skill.
  struct InstalledSkill {
    enum class Outcome { added, alreadyPresent, failed };
    Outcome outcome = Outcome::failed;
    // The stem it was written under, or the one that already holds it.
    std::string stem;
  };

  // Installs the incoming skills in order, as installSkill does without overwriting, except a
  // skill the library already holds, under its name, its slug or a copy's stem ("<slug>-2", …),
  // with the same text (the same body, name, description and tags, whatever its activation) and
  // the same assets, which is left out as already present. Touches only files (no list, no
  // observer), so it may run off the main thread; loadSkills() then publishes them.
  std::vector<InstalledSkill> writeIncomingSkills(const std::vector<IncomingSkill>& skills) const;

 private:
  // Held for every write of the library's files, from the reading that decides it to the
  // writing, and never across a reload: the application's writes on the main thread and the
  // mirror's take-backs on its worker land one after the other, whole.
  std::unique_lock<std::mutex> holdWrites() const;
  // writeSkillAsset's work, with the writes held.
  bool writeAssetHeld(const AgentSkill& skill, const std::string& relativePath,
                      std::string_view bytes, unsigned mode);
  // installSkill's copy of what it replaces and its writing, with the writes held.
  std::optional<std::string> trashAndWriteInstalledSkill(const std::string& name,
                                                         std::string_view markdown,
                                                         const std::vector<SkillAsset>& assets,
                                                         bool active, bool overwrite) const;
  bool writeSkillFile(const AgentSkill& skill);
  // Sets the `active` value in the skill's file; false (logged) when it cannot.
  bool writeActiveValue(const AgentSkill& skill, bool active);
  // Moves a file that stands where a new skill is about to be written, and holds other text, to
  // the trash; false when it is there and the trash could not take it.
  bool trashFileInTheWay(const std::filesystem::path& file, std::string_view newText);
  // installSkill's writing, without the reload; the writes are held.
  std::optional<std::string> writeInstalledSkill(const std::string& name, std::string_view markdown,
                                                 const std::vector<SkillAsset>& assets, bool active,
                                                 bool overwrite) const;
  // The stem under which the library holds this incoming skill already, if it does.
  std::optional<std::string> heldStemOf(const IncomingSkill& skill) const;
  void installFolder(const std::filesystem::path& folder, const std::string& text,
                     const std::vector<SkillAsset>& assets) const;
  void replaceWith(const std::filesystem::path& staged, const std::string& stem) const;
  // Moves the staged folder to <library>/<stem>, the folder there stepping aside until it is in;
  // the writes are held (and by replaceWith's callers).
  void swapFolderIn(const std::filesystem::path& staged, const std::string& stem) const;
  // Puts the skill at `location` in the trash whole: its markdown and, for a folder, every
  // other file with its mode (hidden ones too). False when there is no trash, the text cannot
  // be read, or a file cannot be held (named in `leftOut`).
  bool trashWhole(const std::string& title, const std::filesystem::path& location, bool replaced,
                  std::vector<std::string>* leftOut) const;
  // Puts every skill of `stem` (its folder, its ".md" file) that an install of `newText` and
  // `assets` would replace in the trash as replaced; false when one could not go.
  bool trashSkillsOfStem(const std::string& stem, std::string_view newText,
                         const std::vector<SkillAsset>& assets) const;

  std::filesystem::path skillsDirectory_;
  SelfWriteGuard& guard_;
  mutable std::mutex writing_;
  TrashSink* trash_ = nullptr;
  std::function<void()> afterLoad_;
  bool initializing_ = false;
  bool lastListingFailed_ = false;
  // Never null; replaced whole by each load, never changed in place.
  std::shared_ptr<const std::vector<AgentSkill>> skills_ =
      std::make_shared<const std::vector<AgentSkill>>();
  ObserverList observers_;
};

}  // namespace varno
