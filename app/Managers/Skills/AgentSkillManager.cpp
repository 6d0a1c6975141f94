#include "Managers/Skills/AgentSkillManager.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

#include "Managers/Rules/ManagedRulesBlock.hpp"
#include "Managers/Skills/SkillFolderFiles.hpp"
#include "Managers/Skills/SkillHeaderKeys.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Managers/Support/SomethingAt.hpp"
#include "Managers/Trash/DeleteFailureText.hpp"
#include "Managers/Trash/RestoredName.hpp"
#include "Managers/Watching/GuardedWrite.hpp"
#include "Models/SkillFrontmatter.hpp"
#include "Models/TokenEstimator.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Files/UsersFile.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/SkillsRules/SkillFile.hpp"
#include "QuorlMCPStore/Text/TextJoin.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "Support/UrlText.hpp"
#include "VarnoControlPlane/Sha256.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

constexpr std::string_view kSkillExtension = ".md";
constexpr std::string_view kDefaultStem = "skill";
constexpr std::string_view kDefaultDescription = "Description details";

// The file's text when it can be read as UTF-8; nullopt otherwise.
std::optional<std::string> readSkillText(const fs::path& file) {
  try {
    return readUtf8File(file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The path as a file URL's path shows it: bytes outside the characters a URL path allows are
// percent-escaped.
std::string percentEscapedPath(const fs::path& path) {
  return urlText::percentEncode(path.string(), "!$&'()*+,;=:@/");
}

// A hidden name the listing and the watchers skip, like the temporaries of atomic writes.
std::string stagingName(const std::string& stem, std::string_view purpose) {
  return "." + stem + ".tmp-varno-" + std::string(purpose) + "-" + makeUuidText();
}

std::string stemOrDefault(std::string_view title) {
  std::string stem = AgentSkillManager::titleSlug(title);
  return stem.empty() ? std::string(kDefaultStem) : stem;
}

// Whether the library's skill file `held` (stored under `heldStem`) says what the incoming
// skill `incoming` (named `incomingName`) says: the same text, or the same body, name,
// description and tags under headers that differ only in the activation or their form, as the
// header an install writes does. A file without a name in its header is named by its file; an
// empty tag list and none are the same (an install writes no empty "tags:" line).
bool sameSkillText(const std::string& held, const std::string& heldStem,
                   const std::string& incoming, const std::string& incomingName) {
  if (held == incoming) return true;
  if (trimWhitespaceAndNewlines(AgentSkillManager::strippedBody(held)) !=
      trimWhitespaceAndNewlines(AgentSkillManager::strippedBody(incoming))) {
    return false;
  }
  const auto a = SkillFrontmatter::parse(held);
  const auto b = SkillFrontmatter::parse(incoming);
  const std::vector<std::string> none;
  return a.name.value_or(heldStem) == b.name.value_or(incomingName) &&
         a.description == b.description && (a.tags ? *a.tags : none) == (b.tags ? *b.tags : none);
}

}  // namespace

AgentSkillManager::AgentSkillManager(const fs::path& home, SelfWriteGuard& guard)
    : skillsDirectory_(home / ".agent" / "skills"), guard_(guard) {}

AgentSkillManager& AgentSkillManager::shared() {
  static AgentSkillManager manager(homeFolder(), SelfWriteGuard::shared());
  [[maybe_unused]] static const bool loaded = (manager.initialLoad(), true);
  return manager;
}

void AgentSkillManager::initialLoad() {
  initializing_ = true;
  loadSkills();
  initializing_ = false;
}

fs::path AgentSkillManager::skillMarkdownURL(const fs::path& location) {
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(location, error))) return location / folderSkillFileName;
  return location;
}

std::string AgentSkillManager::titleSlug(std::string_view title) {
  return skillfile::skillSlug(title);
}

std::string AgentSkillManager::skillKey(const AgentSkill& skill) {
  if (skill.fileURL) return skill.fileURL->stem().string();
  return titleSlug(skill.title);
}

std::string AgentSkillManager::strippedBody(std::string_view markdown) {
  if (markdown.starts_with("<!--")) {
    const std::size_t close = markdown.find("-->");
    if (close != std::string_view::npos) {
      return std::string(trimWhitespaceAndNewlines(markdown.substr(close + 3)));
    }
  }
  if (markdown.starts_with("---")) {
    // A CR LF pair is one break here, as in the header reader, so the body keeps single breaks.
    const auto lines = splitLines(markdown);
    if (lines.size() >= 2) {
      const auto close = std::find(lines.begin() + 1, lines.end(), std::string_view("---"));
      if (close != lines.end()) {
        return std::string(trimWhitespaceAndNewlines(joinText(close + 1, lines.end(), "\n")));
      }
    }
  }
  return std::string(markdown);
}

std::string AgentSkillManager::applicationSkillFile(std::string_view title, bool active,
                                                    const std::vector<std::string>& tags,
                                                    std::string_view body,
                                                    const std::optional<std::string>& description) {
  std::string text = "<!--\ntitle: ";
  text += title;
  text += descriptionLine(description);
  text += active ? "\nactive: true\ntags: " : "\nactive: false\ntags: ";
  text += joinText(tags, ",");
  text += "\n-->\n";
  text += body;
  return text;
}

std::string AgentSkillManager::installedSkillFile(std::string_view name, bool active,
                                                  std::string_view markdown) {
  std::string text = "<!--\ntitle: ";
  text += name;
  {
    // Only the header's values stay: the parse holds a copy of the body, which may be large.
    const auto header = SkillFrontmatter::parse(markdown);
    text += descriptionLine(header.description);
    text += active ? "\nactive: true" : "\nactive: false";
    if (header.tags && !header.tags->empty()) {
      text += "\ntags: ";
      text += joinText(*header.tags, ",");
    }
  }
  text += "\n-->\n";
  // The skill's own switches for its clients (`allowed-tools`, `disable-model-invocation`, …)
  // stay in the header, as the user wrote them.
  text = skillHeaderKeys::withEntries(
      std::move(text), skillHeaderKeys::forCommentHeader(skillHeaderKeys::userEntries(markdown)));
  // strippedBody, appended straight from the text where the body is one piece of it.
  const std::size_t close = markdown.starts_with("<!--") ? markdown.find("-->") : 0;
  if (markdown.starts_with("<!--") && close != std::string_view::npos) {
    text += trimWhitespaceAndNewlines(markdown.substr(close + 3));
  } else if (markdown.starts_with("---")) {
    text += strippedBody(markdown);
  } else {
    text += markdown;
  }
  return text;
}

std::string AgentSkillManager::descriptionLine(const std::optional<std::string>& description) {
  if (!description) return {};
  // The comment header holds one line per key and ends at the first "-->".
  const auto line = managedRulesBlock::oneLine(*description);
  if (line.empty() || line.find("-->") != std::string::npos) return {};
  // The reader takes one pair of surrounding quotes off; a text that starts or ends with a quote
  // gets a pair of its own to lose.
  const bool quoted = line.starts_with('"') || line.starts_with('\'') || line.ends_with('"') ||
                      line.ends_with('\'');
  return "\ndescription: " + (quoted ? "\"" + line + "\"" : line);
}

std::optional<fs::path> AgentSkillManager::sanitizedAssetURL(std::string_view relativePath,
                                                             const fs::path& folder) {
  const std::string_view trimmed = trimSpacesAndTabs(relativePath);
  if (trimmed.empty() || trimmed.starts_with('/')) return std::nullopt;
  std::string root = folder.lexically_normal().string();
  while (root.size() > 1 && root.ends_with('/')) root.pop_back();
  std::string candidate = (folder / fs::path(trimmed)).lexically_normal().string();
  while (candidate.size() > 1 && candidate.ends_with('/')) candidate.pop_back();
  if (candidate.size() <= root.size() + 1 || !candidate.starts_with(root + "/")) {
    return std::nullopt;
  }
  return fs::path(candidate);
}

AgentSkill AgentSkillManager::parseSkillFile(std::string_view content,
                                             const fs::path& fileURL) const {
  AgentSkill skill = parseSkillText(content, fileURL);
  const std::string key = skillKey(skill);
  const auto previous =
      std::find_if(skills_->begin(), skills_->end(),
                   [&](const AgentSkill& known) { return skillKey(known) == key; });
  skill.id = previous != skills_->end() ? previous->id : makeUuidText();
  return skill;
}

AgentSkill AgentSkillManager::parseSkillText(std::string_view content, const fs::path& fileURL) {
  const auto parsed = SkillFrontmatter::parse(content);
  AgentSkill skill;
  skill.fileURL = fileURL;
  skill.title = parsed.name ? *parsed.name : fileURL.stem().string();
  if (parsed.description) {
    skill.description = *parsed.description;
  } else {
    skill.description = std::string(kDefaultDescription);
    for (const std::string_view line : splitLines(parsed.body)) {
      if (!trimSpacesAndTabs(line).empty() && !line.starts_with('#')) {
        skill.description = std::string(line);
        break;
      }
    }
  }
  skill.estimatedTokens = TokenEstimator::estimate(skill.title + "\n" + skill.description, false);
  skill.isActive = parsed.active.value_or(true);
  skill.tags = parsed.tags.value_or(std::vector<std::string>{});
  skill.content = std::string(content);
  return skill;
}

void AgentSkillManager::loadSkills() {
  std::vector<AgentSkill> skills;
  try {
    for (const auto& entry : fs::directory_iterator(skillsDirectory_)) {
      const fs::path& path = entry.path();
      if (isAtomicWriteTemporaryName(path.filename().string())) continue;
      std::error_code error;
      std::optional<std::string> text;
      if (fs::is_directory(entry.symlink_status(error))) {
        text = readSkillText(path / folderSkillFileName);
      } else if (path.extension() == kSkillExtension) {
        text = readSkillText(path);
      }
      if (text) skills.push_back(parseSkillFile(*text, path));
    }
  } catch (const std::exception& error) {
    appLog(std::string("Failed to list skills in directory: ") + error.what());
    lastListingFailed_ = true;
    skills_ = std::make_shared<const std::vector<AgentSkill>>();
    observers_.notify();
    return;
  }
  std::stable_sort(skills.begin(), skills.end(),
                   [](const AgentSkill& a, const AgentSkill& b) { return a.title < b.title; });
  lastListingFailed_ = false;
  skills_ = std::make_shared<const std::vector<AgentSkill>>(std::move(skills));
  observers_.notify();
  if (!initializing_ && afterLoad_) afterLoad_();
}

bool AgentSkillManager::trashFileInTheWay(const fs::path& file, std::string_view newText) {
  if (!somethingAt(file)) return true;
  const auto text = readSkillText(file);
  if (text && *text == newText) return true;
  if (!text || !trash_) return false;
  const auto parsed = SkillFrontmatter::parse(*text);
  const std::string title = parsed.name ? *parsed.name : file.stem().string();
  return trash_->trashSkill(title, file.filename().string(), *text);
}

bool AgentSkillManager::writeSkillFile(const AgentSkill& skill) {
  // The header keys the editor does not show stay as they were.
  const std::string text = skillHeaderKeys::withEntries(
      applicationSkillFile(skill.title, skill.isActive, skill.tags, strippedBody(skill.content),
                           SkillFrontmatter::parse(skill.content).description),
      skillHeaderKeys::forCommentHeader(skillHeaderKeys::userEntries(skill.content)));
  const auto held = holdWrites();
  try {
    fs::path target;
    if (skill.fileURL) {
      target = *skill.fileURL;
    } else {
      // A new skill takes the name of its title; a different skill already there goes to the
      // trash first, so writing a skill never costs the user another one.
      target = skillsDirectory_ / (stemOrDefault(skill.title) + std::string(kSkillExtension));
      if (!trashFileInTheWay(target, text)) {
        throw std::runtime_error(target.string() + " could not be moved to the trash");
      }
    }
    const fs::path file = skillMarkdownURL(target);
    guardedWrite(guard_, file, [&] { writeUsersFile(file, text); });
    return true;
  } catch (const std::exception& error) {
    appLog(std::string("Failed to save skill: ") + error.what());
    return false;
  }
}

void AgentSkillManager::saveSkill(const AgentSkill& skill) {
  writeSkillFile(skill);
  loadSkills();
}

bool AgentSkillManager::writeActiveValue(const AgentSkill& skill, bool active) {
  if (!skill.fileURL) return false;
  const fs::path file = skillMarkdownURL(*skill.fileURL);
  // Read and written in one step: a take-back of the mirror's lands before or after, whole.
  const auto held = holdWrites();
  try {
    // The store's one switch rule: only the header's `active` value changes, so the header
    // keeps its form and every other line, and the file its last line break.
    const std::string text = skillfile::withActiveValue(readUtf8File(file), active);
    guardedWrite(guard_, file, [&] { writeUsersFile(file, text); });
    return true;
  } catch (const std::exception& error) {
    appLog(std::string("Failed to save skill: ") + error.what());
    return false;
  }
}

bool AgentSkillManager::writeSkillText(const AgentSkill& skill, std::string_view text) {
  if (!skill.fileURL) return false;
  const fs::path file = skillMarkdownURL(*skill.fileURL);
  const auto held = holdWrites();
  try {
    guardedWrite(guard_, file, [&] { writeUsersFile(file, text); });
    return true;
  } catch (const std::exception& error) {
    appLog(std::string("Failed to save skill: ") + error.what());
    return false;
  }
}

bool AgentSkillManager::replaceSkillText(const AgentSkill& skill, std::string_view expected,
                                         std::string_view text) {
  if (!skill.fileURL) return false;
  const fs::path file = skillMarkdownURL(*skill.fileURL);
  const auto held = holdWrites();
  try {
    if (readFile(file) != expected) {
      appLog("[SkillsInjector] " + percentEscapedPath(file) +
             " was saved since it was judged: the mirror's edit is not written over it");
      return false;
    }
    guardedWrite(guard_, file, [&] { writeUsersFile(file, text); });
    return true;
  } catch (const std::exception& error) {
    appLog(std::string("Failed to save skill: ") + error.what());
    return false;
  }
}

bool AgentSkillManager::writeSkillAsset(const AgentSkill& skill, const std::string& relativePath,
                                        std::string_view bytes, unsigned mode) {
  const auto held = holdWrites();
  return writeAssetHeld(skill, relativePath, bytes, mode);
}

bool AgentSkillManager::replaceSkillAsset(const AgentSkill& skill, const std::string& relativePath,
                                          const std::optional<std::string>& expectedDigest,
                                          std::string_view bytes, unsigned mode) {
  if (!skill.fileURL) return false;
  const auto url = sanitizedAssetURL(relativePath, skill.fileURL->lexically_normal());
  if (!url) return false;
  const auto held = holdWrites();
  const bool there = somethingAt(*url);
  const auto digest = there ? sha256HexOfFile(*url) : std::nullopt;
  if (there != expectedDigest.has_value() || digest != expectedDigest) {
    appLog("[SkillsInjector] " + percentEscapedPath(*url) +
           " was saved since it was judged: the mirror's edit is not written over it");
    return false;
  }
  return writeAssetHeld(skill, relativePath, bytes, mode);
}

bool AgentSkillManager::writeAssetHeld(const AgentSkill& skill, const std::string& relativePath,
                                       std::string_view bytes, unsigned mode) {
  std::error_code error;
  if (!skill.fileURL || !fs::is_directory(fs::symlink_status(*skill.fileURL, error))) return false;
  const fs::path folder = skill.fileURL->lexically_normal();
  const auto url = sanitizedAssetURL(relativePath, folder);
  if (!url) return false;
  // Nothing is written through a link: it would land outside the skill's folder.
  for (fs::path level = *url; level != folder && level.has_relative_path();
       level = level.parent_path()) {
    if (fs::is_symlink(fs::symlink_status(level, error))) return false;
  }
  try {
    guardedWrite(guard_, *url, [&] {
      fs::create_directories(url->parent_path());
      SkillFolderFiles::writeFile(*url, bytes, mode);
      if (!SkillFolderFiles::applyMode(folder, url->lexically_relative(folder).string(), mode)) {
        throw FileError("could not set the permissions of " + url->string());
      }
    });
    return true;
  } catch (const std::exception& failure) {
    appLog(std::string("Failed to save skill: ") + failure.what());
    return false;
  }
}

void AgentSkillManager::setSkillActive(const AgentSkill& skill, bool active) {
  writeActiveValue(skill, active);
  loadSkills();
}

void AgentSkillManager::setActive(bool active, const std::set<std::string>& titles) {
  // The list a reload below replaces stays whole while it is walked.
  const auto current = skills_;
  bool wrote = false;
  for (const AgentSkill& skill : *current) {
    if (!titles.count(skill.title) || skill.isActive == active) continue;
    if (writeActiveValue(skill, active)) wrote = true;
  }
  if (wrote) loadSkills();
}

void AgentSkillManager::createNewSkill(const std::string& title) {
  AgentSkill skill;
  skill.id = makeUuidText();
  skill.title = title;
  skill.description = "Custom user-defined skill template";
  skill.isActive = true;
  skill.tags = {"Custom"};
  skill.content = "# " + title + "\n\nAdd your instructions here.";
  writeSkillFile(skill);
  loadSkills();
}

void AgentSkillManager::deleteSkill(const std::string& id) {
  const auto found = std::find_if(skills_->begin(), skills_->end(),
                                  [&](const AgentSkill& skill) { return skill.id == id; });
  if (found == skills_->end() || !found->fileURL) return;
  const AgentSkill skill = *found;
  const fs::path location = *skill.fileURL;
  std::vector<std::string> leftOut;
  std::optional<std::string> failure;
  bool trashed = false;
  {
    // The copy in the Trash and the removal in one step: nothing written between them is lost.
    const auto held = holdWrites();
    trashed = trashWhole(skill.title, location, false, &leftOut);
    if (trashed) {
      try {
        guardedWrite(guard_, location, [&] { fs::remove_all(location); });
      } catch (const std::exception& error) {
        failure = error.what();
      }
    }
  }
  if (!trashed) {
    appLog("Failed to delete skill: " + location.string() + " could not be moved to the trash");
    deleteFailures.notify(leftOut.empty()
                              ? keptBecauseNotTrashed(skill.title)
                              : keptBecauseFilesNotTrashed(skill.title, location, leftOut));
    return;
  }
  if (failure) {
    appLog("Failed to delete skill: " + *failure);
    deleteFailures.notify(trashedButNotRemoved(skill.title, *failure));
    loadSkills();
    return;
  }
  appLog("Deleted skill: " + percentEscapedPath(location));
  loadSkills();
}

bool AgentSkillManager::trashWhole(const std::string& title, const fs::path& location,
                                   bool replaced, std::vector<std::string>* leftOut) const {
  const auto content = readSkillText(skillMarkdownURL(location));
  if (!content || !trash_) return false;
  std::vector<SkillAsset> files;
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(location, error))) {
    // Every file of the folder goes with its SKILL.md, hidden ones too: the Trash gives back
    // the folder the user had. What it cannot hold (a link, a file over the bounds) keeps the
    // skill where it is.
    auto whole = SkillFolderFiles::readWithHidden(location);
    if (!whole.leftOut.empty()) {
      if (leftOut) *leftOut = std::move(whole.leftOut);
      return false;
    }
    files = std::move(whole.files);
  }
  const std::string filename = location.filename().string();
  if (!replaced) return trash_->trashSkill(title, filename, *content, files);
  return trash_->trashReplacedSkill(title, filename, *content, files);
}

void AgentSkillManager::restoreSkill(const std::string& filename, const std::string& content,
                                     const std::vector<SkillAsset>& assets) {
  try {
    const auto held = holdWrites();
    if (!isPlainPathComponent(filename)) throw FileError("not a plain file name");
    fs::create_directories(skillsDirectory_);
    // A folder skill comes back as a folder: a bare file without the extension would not be
    // listed as a skill at all. A skill with files of its own is one whatever its name.
    const bool isFolder = fs::path(filename).extension() != kSkillExtension || !assets.empty();
    // A name is taken in either form, so the restored skill never lands beside a skill of the
    // same name ("notes.md" beside "notes/"), as installs choose their names.
    const bool named = fs::path(filename).extension() == kSkillExtension;
    const std::string name = isFolder && named ? fs::path(filename).stem().string() : filename;
    const std::string free = restoredName::forFile(name, [&](const std::string& candidate) {
      const std::string stem = isFolder ? candidate : fs::path(candidate).stem().string();
      return somethingAt(skillsDirectory_ / candidate) || somethingAt(skillsDirectory_ / stem) ||
             somethingAt(skillsDirectory_ / (stem + std::string(kSkillExtension)));
    });
    const fs::path target = skillsDirectory_ / free;
    if (isFolder) guardedWrite(guard_, target, [&] { fs::create_directory(target); });
    const fs::path file = isFolder ? target / folderSkillFileName : target;
    guardedWrite(guard_, file, [&] { writeUsersFile(file, content); });
    for (const auto& asset : assets) {
      const auto url = sanitizedAssetURL(asset.relativePath, target);
      // A SKILL.md among them holds bytes the text could not (not UTF-8): they win.
      if (!url) continue;
      guardedWrite(guard_, *url, [&] {
        fs::create_directories(url->parent_path());
        SkillFolderFiles::writeFile(*url, asset.data, asset.mode);
      });
    }
  } catch (const std::exception& error) {
    appLog("Failed to restore skill " + filename + ": " + error.what());
    return;
  }
  loadSkills();
}

std::string AgentSkillManager::dedupedSkillStem(std::string_view name) const {
  const std::string base = stemOrDefault(name);
  const auto taken = [&](const std::string& stem) {
    return somethingAt(skillsDirectory_ / (stem + std::string(kSkillExtension))) ||
           somethingAt(skillsDirectory_ / stem);
  };
  std::string stem = base;
  for (int suffix = 2; taken(stem); ++suffix) stem = base + "-" + std::to_string(suffix);
  return stem;
}

void AgentSkillManager::installFolder(const fs::path& folder, const std::string& text,
                                      const std::vector<SkillAsset>& assets) const {
  fs::create_directories(folder);
  writeFileAtomically(folder / folderSkillFileName, text);
  for (const auto& asset : assets) {
    const auto url = sanitizedAssetURL(asset.relativePath, folder);
    if (!url) {
      appLog("[installSkill] rejected unsafe asset path: " + asset.relativePath);
      continue;
    }
    fs::create_directories(url->parent_path());
    SkillFolderFiles::writeFile(*url, asset.data, asset.mode);
  }
}

void AgentSkillManager::swapFolderIn(const fs::path& staged, const std::string& stem) const {
  const fs::path folder = skillsDirectory_ / stem;
  // The old folder steps aside until the new one is in place, so a failed move keeps it.
  std::optional<fs::path> aside;
  if (somethingAt(folder)) {
    aside = skillsDirectory_ / stagingName(stem, "old");
    guardedWrite(guard_, folder, [&] { fs::rename(folder, *aside); });
  }
  try {
    guardedWrite(guard_, folder, [&] { fs::rename(staged, folder); });
  } catch (...) {
    std::error_code ignored;
    if (aside) fs::rename(*aside, folder, ignored);
    throw;
  }
  std::error_code ignored;
  if (aside) fs::remove_all(*aside, ignored);
}

void AgentSkillManager::replaceWith(const fs::path& staged, const std::string& stem) const {
  swapFolderIn(staged, stem);
  const fs::path file = skillsDirectory_ / (stem + std::string(kSkillExtension));
  std::error_code ignored;
  if (somethingAt(file)) guardedWrite(guard_, file, [&] { fs::remove(file, ignored); });
}

bool AgentSkillManager::putBackFolderSkill(const std::string& folderName,
                                           const std::string& content,
                                           const std::vector<SkillAsset>& assets) {
  if (!isPlainPathComponent(folderName)) return false;
  const fs::path staged = skillsDirectory_ / stagingName(folderName, "restore");
  try {
    const auto held = holdWrites();
    fs::create_directories(skillsDirectory_);
    fs::create_directory(staged);
    writeFileAtomically(staged / folderSkillFileName, content);
    for (const auto& asset : assets) {
      const auto url = sanitizedAssetURL(asset.relativePath, staged);
      if (!url) continue;
      fs::create_directories(url->parent_path());
      SkillFolderFiles::writeFile(*url, asset.data, asset.mode);
    }
    swapFolderIn(staged, folderName);
  } catch (const std::exception& error) {
    std::error_code ignored;
    fs::remove_all(staged, ignored);
    appLog("Failed to restore skill " + folderName + ": " + error.what());
    loadSkills();
    return false;
  }
  loadSkills();
  return true;
}

bool AgentSkillManager::trashSkillsOfStem(const std::string& stem, std::string_view newText,
                                          const std::vector<SkillAsset>& assets) const {
  for (const fs::path& location :
       {skillsDirectory_ / stem, skillsDirectory_ / (stem + std::string(kSkillExtension))}) {
    if (!somethingAt(location)) continue;
    std::error_code error;
    const bool isFolder = fs::is_directory(fs::symlink_status(location, error));
    const auto text = readSkillText(skillMarkdownURL(location));
    // The same skill again costs nothing: an install that writes what is there keeps nothing.
    if (text && *text == newText && isFolder != assets.empty() &&
        (!isFolder || SkillFolderFiles::readWithHidden(location).files == assets)) {
      continue;
    }
    const auto parsed = text ? SkillFrontmatter::parse(*text) : SkillFrontmatter::Parsed{};
    const std::string title = parsed.name ? *parsed.name : stem;
    if (!trashWhole(title, location, true, nullptr)) return false;
  }
  return true;
}

std::optional<std::string> AgentSkillManager::installSkill(const std::string& name,
                                                           std::string_view markdown,
                                                           const std::vector<SkillAsset>& assets,
                                                           bool active, bool overwrite) {
  std::optional<std::string> stem;
  {
    // The copy of what it replaces and the install in one step.
    const auto held = holdWrites();
    stem = trashAndWriteInstalledSkill(name, markdown, assets, active, overwrite);
  }
  if (stem) loadSkills();
  return stem;
}

std::optional<std::string> AgentSkillManager::trashAndWriteInstalledSkill(
    const std::string& name, std::string_view markdown, const std::vector<SkillAsset>& assets,
    bool active, bool overwrite) const {
  // What an overwrite replaces goes to the Trash whole first; when it cannot, nothing is
  // replaced.
  if (overwrite) {
    const std::string stem = stemOrDefault(name);
    if (!trashSkillsOfStem(stem, installedSkillFile(name, active, markdown), assets)) {
      appLog("Failed to install skill \"" + name +
             "\": the skill it replaces could not be moved "
             "to the trash");
      return std::nullopt;
    }
  }
  return writeInstalledSkill(name, markdown, assets, active, overwrite);
}

std::optional<std::string> AgentSkillManager::writeInstalledSkill(
    const std::string& name, std::string_view markdown, const std::vector<SkillAsset>& assets,
    bool active, bool overwrite) const {
  const std::string stem = overwrite ? stemOrDefault(name) : dedupedSkillStem(name);
  const std::string text = installedSkillFile(name, active, markdown);
  try {
    fs::create_directories(skillsDirectory_);
    if (assets.empty()) {
      const fs::path file = skillsDirectory_ / (stem + std::string(kSkillExtension));
      guardedWrite(guard_, file, [&] { writeUsersFile(file, text); });
      // Only now that the new file is in place does an old folder skill of the stem go.
      const fs::path folder = skillsDirectory_ / stem;
      std::error_code ignored;
      if (overwrite && somethingAt(folder)) {
        guardedWrite(guard_, folder, [&] { fs::remove_all(folder, ignored); });
      }
    } else {
      // The folder is built under a hidden name and moved into place whole, so a failed write
      // neither leaves half a skill nor costs the old one.
      const fs::path staged = skillsDirectory_ / stagingName(stem, "install");
      try {
        installFolder(staged, text, assets);
        replaceWith(staged, stem);
      } catch (...) {
        std::error_code ignored;
        fs::remove_all(staged, ignored);
        throw;
      }
    }
  } catch (const std::exception& error) {
    appLog("Failed to install skill \"" + name + "\": " + error.what());
    return std::nullopt;
  }
  return stem;
}

std::optional<std::string> AgentSkillManager::heldStemOf(const IncomingSkill& skill) const {
  const auto holds = [&](const std::string& stem) {
    const fs::path folder = skillsDirectory_ / stem;
    std::error_code error;
    const bool isFolder = fs::is_directory(fs::symlink_status(folder, error));
    const auto text =
        readSkillText(isFolder ? folder / folderSkillFileName
                               : skillsDirectory_ / (stem + std::string(kSkillExtension)));
    if (!text || !sameSkillText(*text, stem, skill.markdown, skill.name)) return false;
    if (skill.assets.empty()) return true;
    if (!isFolder) return false;
    std::map<std::string, const SkillAsset*> byPath;
    const auto held = SkillFolderFiles::readWithHidden(folder).files;
    for (const auto& file : held) byPath.emplace(file.relativePath, &file);
    return std::all_of(skill.assets.begin(), skill.assets.end(), [&](const SkillAsset& asset) {
      const auto found = byPath.find(asset.relativePath);
      return found != byPath.end() && *found->second == asset;
    });
  };
  // Its own name (a file named by hand), then where an install puts it: the slug and the copies'
  // stems an earlier import gave it, as far as they are taken.
  if (isPlainPathComponent(skill.name) && holds(skill.name)) return skill.name;
  const std::string base = stemOrDefault(skill.name);
  std::string stem = base;
  for (int suffix = 2; somethingAt(skillsDirectory_ / (stem + std::string(kSkillExtension))) ||
                       somethingAt(skillsDirectory_ / stem);
       ++suffix) {
    if (holds(stem)) return stem;
    stem = base + "-" + std::to_string(suffix);
  }
  return std::nullopt;
}

std::vector<AgentSkillManager::InstalledSkill> AgentSkillManager::writeIncomingSkills(
    const std::vector<IncomingSkill>& skills) const {
  std::vector<InstalledSkill> outcomes;
  outcomes.reserve(skills.size());
  for (const auto& skill : skills) {
    // A skill the library holds already is the same skill: a copy would only make agents read it
    // twice.
    if (auto held = heldStemOf(skill)) {
      outcomes.push_back({InstalledSkill::Outcome::alreadyPresent, std::move(*held)});
      continue;
    }
    std::optional<std::string> stem;
    {
      const auto held = holdWrites();
      stem = writeInstalledSkill(skill.name, skill.markdown, skill.assets, skill.active, false);
    }
    outcomes.push_back(stem ? InstalledSkill{InstalledSkill::Outcome::added, std::move(*stem)}
                            : InstalledSkill{InstalledSkill::Outcome::failed, skill.name});
  }
  return outcomes;
}

std::unique_lock<std::mutex> AgentSkillManager::holdWrites() const {
  return std::unique_lock<std::mutex>(writing_);
}

}  // namespace varno
