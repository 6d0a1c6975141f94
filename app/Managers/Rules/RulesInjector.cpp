/*
 * Composes one block from the active rules and skills and puts it into, compares it with or takes
 * it out of each client's rules file. The composed body feeds status, preview and inject alike, so
 * what is shown and what is written come from the same source. Library changes reach the files
 * through the auto-sync coordinator, which calls back into status and inject. Methods that write
 * read the file strictly and back it up before changing it. A record in the user defaults links
 * inject to a later remove, telling whether the line break in front of the block belongs to the
 * block.
 */
#include "Managers/Rules/RulesInjector.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "Managers/Rules/ManagedRulesBlock.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Support/SomethingAt.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/SkillsRules/RuleState.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// Neither object is owned: both must outlive the shared injector, which keeps using them.
UserDefaults* rulesInjectorDefaults = nullptr;
Dispatcher* rulesInjectorDispatcher = nullptr;

// The text of a file, or nullopt when there is none or it cannot be read as UTF-8.
std::optional<std::string> readQuietly(const fs::path& file) {
  // Missing, unreadable and wrongly encoded files all look the same to the caller, which suits
  // reading for display; code about to write goes through readForChange instead.
  try {
    auto text = readFileIfExists(file);
    if (text && isValidUtf8(*text)) return text;
  } catch (const FileError&) {
  }
  return std::nullopt;
}

// The text of the target's rules file; nullopt when there is no file. Throws
// RulesInjectError::unreadable for a file that is there but cannot be read as UTF-8.
std::optional<std::string> readForChange(const RuleTarget& target) {
  // Existence is asked separately because readQuietly gives nullopt for an unreadable file too;
  // treating that as "no file" would let inject overwrite the user's text.
  if (!somethingAt(target.path)) return std::nullopt;
  auto text = readQuietly(target.path);
  if (!text) throw RulesInjectError::unreadable(target.path.filename().string());
  return text;
}

// Replaces the file whole. A rules file that is a link (into a dotfiles folder, say) stays a
// link: the text goes to the file it leads to.
void writeThrough(const fs::path& file, std::string_view text) {
  std::error_code error;
  // symlink_status looks at the link itself; fs::status would follow it and never report a link.
  const bool isLink = fs::is_symlink(fs::symlink_status(file, error));
  writeFileAtomically(isLink ? fs::weakly_canonical(file) : file, text);
}

}  // namespace

RulesInjectError RulesInjectError::unreadable(const std::string& fileName) {
  return RulesInjectError(Kind::unreadable, fileName,
                          "Couldn't read " + fileName + "; left it untouched to avoid data loss.");
}

RulesInjector::RulesInjector(SystemRuleManager& rules, AgentSkillManager& skills,
                             UserDefaults& defaults, Dispatcher& dispatcher)
    : RulesInjector(rules, skills, defaults, dispatcher, Options{}) {}

// The coordinator's callbacks hold `this`. autoSync_ is declared last among the members, so it is
// destroyed before the lists and settings those callbacks use.
RulesInjector::RulesInjector(SystemRuleManager& rules, AgentSkillManager& skills,
                             UserDefaults& defaults, Dispatcher& dispatcher, Options options)
    : rules_(rules),
      skills_(skills),
      defaults_(defaults),
      targets_(std::move(options.targets)),
      rulesDir_(rules.rulesDirectory()),
      backups_(std::move(options.backups)),
      autoSync_(std::make_unique<AutoSyncCoordinator>(
          defaults, dispatcher, std::string(autoSyncKey), std::chrono::seconds(1),
          [this] { return this->targets(); },
          [this](const RuleTarget& target) {
            // Stale blocks are the ones a library change leaves behind. Clients without a block
            // are left out, so the sync never adds one on its own.
            const auto status = this->status(target);
            return status == RuleSyncStatus::injected || status == RuleSyncStatus::stale;
          },
          [this](const RuleTarget& target) {
            try {
              inject(target);
            } catch (const std::exception&) {
              // The next change of the library tries again.
            }
          })) {
  // The rule library's re-sync: after each load that found rules and each activation change.
  rules_.setAfterLoad([this] { autoSync_->autoSyncIfEnabled(); });
}

// The rule library is only referenced and may live on; a callback left in it would reach a
// destroyed coordinator.
RulesInjector::~RulesInjector() { rules_.setAfterLoad({}); }

void RulesInjector::configureShared(UserDefaults& defaults, Dispatcher& dispatcher) {
  rulesInjectorDefaults = &defaults;
  rulesInjectorDispatcher = &dispatcher;
}

RulesInjector& RulesInjector::shared() {
  if (!rulesInjectorDefaults || !rulesInjectorDispatcher) {
    throw std::logic_error("RulesInjector::configureShared must be called before shared()");
  }
  // Built once, with the settings and dispatcher known at this first call; a later configureShared
  // does not change it.
  static RulesInjector injector(SystemRuleManager::shared(), AgentSkillManager::shared(),
                                *rulesInjectorDefaults, *rulesInjectorDispatcher);
  return injector;
}

std::vector<RuleTarget> RulesInjector::targets() const {
  return targets_ ? *targets_ : RuleTarget::all();
}

// Rules keep the library's order. One that is active but cannot be read is left out together with
// its heading, so the block never shows a title without text.
std::string RulesInjector::composeManagedBody() const {
  std::string body;
  for (const auto& rule : rules_.rules()) {
    if (!rule.isActive) continue;
    // Read now: the block holds what is on disk, not what the library last loaded.
    const auto text = readQuietly(rulesDir_ / rule.filename);
    if (!text) continue;
    if (!body.empty()) body += managedRulesBlock::kSeparator;
    body += "## " + managedRulesBlock::displayName(rule.filename) + "\n\n";
    body += trimWhitespaceAndNewlines(*text);
  }
  // The placeholder is chosen before the catalog is added, so it appears even when active skills
  // follow it.
  if (body.empty()) body = managedRulesBlock::kNoActiveRules;
  if (const auto catalog = composeSkillsCatalog(); !catalog.empty()) {
    body += managedRulesBlock::kSeparator;
    body += catalog;
  }
  return body;
}

std::string RulesInjector::composeSkillsCatalog() const {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& skill : skills_.skills()) {
    if (!skill.isActive) continue;
    entries.emplace_back(SkillsInjector::defaultSafeName(skill),
                         managedRulesBlock::oneLine(skill.description));
  }
  if (entries.empty()) return {};
  // Sorting by slug keeps the text independent of the order in which the library lists the skills;
  // otherwise a mere reordering would make blocks stale. Equal slugs keep their library order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string catalog =
      "## Available skills (load on demand)\n\n"
      "These skills are available through the Varno router. When a task matches one, call "
      "`read_skill(\"<slug>\")` (or `search_skills`) to load its full instructions before "
      "proceeding \u2014 don't assume the capability is absent.\n";
  for (const auto& [slug, summary] : entries) {
    catalog += "\n- `" + slug + "` \u2014 " + summary;
  }
  return catalog;
}

RuleSyncStatus RulesInjector::status(const RuleTarget& target) const {
  std::error_code error;
  if (!fs::is_directory(target.baseDir, error)) return RuleSyncStatus::clientMissing;
  const auto text = readQuietly(target.path);
  if (!text) return RuleSyncStatus::fileMissing;
  const auto parsed = managedRulesBlock::parse(*text);
  if (!parsed.body) return RuleSyncStatus::notInjected;
  // withBlock writes the block in the file's own line endings, so they are turned back into line
  // feeds before comparing. Both sides contain the generated note and are trimmed.
  return managedRulesBlock::withLineFeeds(*parsed.body) ==
                 managedRulesBlock::expectedContent(composeManagedBody())
             ? RuleSyncStatus::injected
             : RuleSyncStatus::stale;
}

bool RulesInjector::holdsManagedBlock(const RuleTarget& target) const {
  std::error_code error;
  if (!fs::is_directory(target.baseDir, error)) return false;
  const auto text = readQuietly(target.path);
  return text && managedRulesBlock::parse(*text).body;
}

RulePreview RulesInjector::preview(const RuleTarget& target) const {
  RulePreview preview;
  preview.path = target.path;
  preview.newBlock = managedRulesBlock::managedBlock(composeManagedBody());
  // With no text to read, the struct's defaults stand: no file, no block, nothing preserved,
  // action create.
  if (const auto text = readQuietly(target.path)) {
    const auto parsed = managedRulesBlock::parse(*text);
    preview.fileExists = true;
    preview.hasManagedBlock = parsed.body.has_value();
    preview.action = parsed.body ? RuleInjectAction::updateBlock : RuleInjectAction::addBlock;
    // The user's text is what removing the block would leave.
    const auto kept = managedRulesBlock::withoutBlock(*text, joinedLastLine(target));
    // withoutBlock gives nullopt when there is no block; then the whole file is the user's text.
    preview.preservedBytes = static_cast<std::int64_t>(kept ? kept->size() : text->size());
  }
  return preview;
}

void RulesInjector::inject(const RuleTarget& target) {
  // The user's text keeps every byte and its place around the block (a Markdown code line keeps
  // its indent, text below the block stays below it).
  std::string existing;
  if (const auto text = readForChange(target)) {
    // Comes before the import and the write, so a failed backup throws with the rule library and
    // the client's file both unchanged.
    backups_.backUp(target.path);
    existing = *text;
  }
  importExisting(target);
  // Noted only when a block is newly added. Once a block is there, the end of the file no longer
  // tells how the user's text ended. For "# Mine" without a line break the path is recorded, and
  // remove can give back exactly "# Mine"; an empty file or one ending in "\n" clears an old
  // record.
  if (!managedRulesBlock::parse(existing).body) {
    noteJoinedLastLine(target, !existing.empty() && !existing.ends_with('\n'));
  }
  const auto file = managedRulesBlock::withBlock(existing, composeManagedBody());
  // The rules file may lie several folders below the client's own, and those need not exist yet.
  fs::create_directories(target.path.parent_path());
  writeThrough(target.path, file);
  observers_.notify();
}

void RulesInjector::remove(const RuleTarget& target) {
  removeQuietly(target);
  observers_.notify();
}

void RulesInjector::removeQuietly(const RuleTarget& target) {
  const auto text = readForChange(target);
  if (!text) return;
  const auto kept = managedRulesBlock::withoutBlock(*text, joinedLastLine(target));
  // No block means nothing to change, so neither a backup nor a write is made.
  if (!kept) return;
  backups_.backUp(target.path);
  writeThrough(target.path, *kept);
  // Cleared only after the write succeeded; if it throws, the record is still there for the next
  // attempt.
  noteJoinedLastLine(target, false);
}

bool RulesInjector::joinedLastLine(const RuleTarget& target) const {
  const auto record = defaults_.value(joinedLastLinesKey);
  // The presence of the path is what counts, not the value stored under it, which is why
  // noteJoinedLastLine erases entries and never stores false.
  return record && record->is_object() && record->contains(target.path.string());
}

void RulesInjector::noteJoinedLastLine(const RuleTarget& target, bool joined) {
  auto record = defaults_.value(joinedLastLinesKey).value_or(AnyCodable::object());
  // A stored value of another type is replaced by an empty record, the same way joinedLastLine
  // treats it as having no entries.
  if (!record.is_object()) record = AnyCodable::object();
  const auto path = target.path.string();
  // Leaves the settings unwritten when the record already says so.
  if (joined == record.contains(path)) return;
  if (joined) {
    record[path] = true;
  } else {
    record.erase(path);
  }
  defaults_.setValue(joinedLastLinesKey, std::move(record));
}

std::optional<std::int64_t> RulesInjector::importExisting(const RuleTarget& target) {
  const auto text = readQuietly(target.path);
  if (!text) return std::nullopt;
  const auto preserved = managedRulesBlock::parse(*text).preserved;
  if (preserved.empty()) return std::nullopt;
  const std::string filename = target.id + "-imported.md";
  const fs::path file = rulesDir_ / filename;
  // This check is what limits the import to once per client: whatever stands at that name, edited
  // or not, is never overwritten. Once it is deleted, the next inject imports again.
  if (somethingAt(file)) return std::nullopt;
  try {
    fs::create_directories(rulesDir_);
    writeFileAtomically(file, "# Imported from " + target.displayName + " (" +
                                  target.path.filename().string() + ")\n\n" + preserved + "\n");
  } catch (const std::exception&) {
    // A failed import does not stop inject, which has already backed up the file and keeps the
    // user's text in place.
    return std::nullopt;
  }
  markImportedRuleInactive(filename);
  // Counts the user's text alone, without the heading and final line feed added to the file.
  return static_cast<std::int64_t>(preserved.size());
}

void RulesInjector::markImportedRuleInactive(const std::string& filename) const {
  const fs::path file = rules_.rulesStateURL();
  try {
    // Reading, changing and writing happen under one lock, so an entry that another user of the
    // same lock adds is not lost. Without a state file the map starts empty and the file is
    // created with this single entry.
    StoreManager(file.parent_path()).withFileLock(file, [&] {
      RuleStates states;
      if (const auto text = readFileIfExists(file)) {
        // A state file that cannot be read or decoded holds the user's other activations: it is
        // left as it is and nothing is marked.
        states = decodeRuleStates(*text);
      }
      // An existing entry wins, so a rule of this name that the user has activated stays active.
      if (states.contains(filename)) return;
      states.emplace(filename, RuleState{false, true});
      StoreManager::writeRulesStateFile(file, compactJson(toJson(states)));
    });
  } catch (const std::exception&) {
  }
}

}  // namespace varno
