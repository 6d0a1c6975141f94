/*
 * Holds a queue of notices for the user, mirrored in a JSON file so that it survives a restart.
 * Adding a notice appends it, trims the queue to its cap, rebuilds the list of texts and saves;
 * taking the notices empties the queue and removes the file. Routine notices may be folded
 * together or dropped when the queue is full, while those about the user's own work are kept until
 * taken. The entries are the source, and the texts are derived from them in the same order.
 */
#include "Managers/Skills/SkillEditNotices.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "Managers/Support/AppLog.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// Version 1 held the texts alone; version 2 also says what each notice is about.
constexpr int kNoticesFormatVersion = 2;
// Far above maxPending notices of any length, with room for the notices about the user's work
// that never give way: a larger file is no record of these.
constexpr long long kMaxNoticesRecordSize = 8 * 1024 * 1024;

// Gives nullopt alike for a missing member, one that is not a string and one that is not valid
// UTF-8, so callers need a single check.
std::optional<std::string> validString(const AnyCodable& json, const char* key) {
  const auto found = json.find(key);
  if (found == json.end() || !found->is_string()) return std::nullopt;
  std::string text = found->get<std::string>();
  if (!isValidUtf8(text)) return std::nullopt;
  return text;
}

// A routine notice's parts, when `json` holds them whole.
std::optional<SkillEditNotices::TakenIntoLibrary> takenFrom(const AnyCodable& json) {
  if (!json.is_object()) return std::nullopt;
  const auto skill = validString(json, "skill");
  const auto where = validString(json, "where");
  const auto paths = json.find("paths");
  if (!skill || !where || paths == json.end() || !paths->is_array()) return std::nullopt;
  SkillEditNotices::TakenIntoLibrary taken{*skill, *where, {}};
  for (const auto& path : *paths) {
    // One bad path rejects the whole notice, as a shortened list would tell the user less than
    // what changed.
    if (!path.is_string() || !isValidUtf8(path.get<std::string>())) return std::nullopt;
    taken.paths.push_back(path.get<std::string>());
  }
  return taken;
}

}  // namespace

SkillEditNotices::SkillEditNotices(fs::path file) : file_(std::move(file)) {
  try {
    const auto record = readFileIfExists(file_, kMaxNoticesRecordSize);
    if (!record) return;
    const AnyCodable json = parseJson(*record);
    const auto notices = json.is_object() ? json.find("pending") : json.end();
    if (!json.is_object() || notices == json.end() || !notices->is_array()) return;
    for (const auto& notice : *notices) {
      // The first version's form, a text alone, does not say what it is about: it may name the
      // user's work, so it never gives way.
      if (notice.is_string()) {
        if (isValidUtf8(notice.get<std::string>())) {
          entries_.push_back({notice.get<std::string>(), true, std::nullopt});
        }
        continue;
      }
      if (!notice.is_object()) continue;
      Entry entry;
      // "taken" wins over "text". The wording is built anew from the parts, and a malformed notice
      // is skipped without losing the others.
      if (const auto taken = notice.find("taken"); taken != notice.end()) {
        entry.taken = takenFrom(*taken);
        if (!entry.taken) continue;
        entry.text = text(*entry.taken);
      } else if (auto words = validString(notice, "text")) {
        entry.text = std::move(*words);
        const auto work = notice.find("aboutUsersWork");
        // A missing or non-boolean flag counts as false, which makes the notice routine and open
        // to being dropped.
        entry.aboutUsersWork = work != notice.end() && work->is_boolean() && work->get<bool>();
      } else {
        continue;
      }
      entries_.push_back(std::move(entry));
    }
    keepWithinCap();
  } catch (const std::exception& error) {
    appLog(std::string("[SkillsInjector] couldn't read the waiting skill notices: ") +
           error.what());
    // The exception may come after some entries were read; clearing them makes a failed load start
    // empty.
    entries_.clear();
  }
  // Built after the cap was applied, so the texts match the entries that remain.
  for (const auto& entry : entries_) texts_.push_back(entry.text);
}

fs::path SkillEditNotices::fileIn(const fs::path& home) {
  return home / ".agent" / "backups" / "skill-edit-notices.json";
}

void SkillEditNotices::add(std::string notice) { append({std::move(notice), false, std::nullopt}); }

void SkillEditNotices::addAboutUsersWork(std::string notice) {
  append({std::move(notice), true, std::nullopt});
}

// Repeated saves of one skill in one place become a single notice. With a.md and b.md already
// waiting, a change to b.md and c.md gives a.md, b.md, c.md. The merged notice moves to the end of
// the queue, so it is the last routine one to give way.
void SkillEditNotices::add(const TakenIntoLibrary& change) {
  TakenIntoLibrary folded = change;
  const auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return entry.taken && entry.taken->skill == change.skill && entry.taken->where == change.where;
  });
  if (same != entries_.end()) {
    // What the earlier saves changed first, then what this one adds.
    folded.paths = same->taken->paths;
    for (const auto& path : change.paths) {
      if (std::find(folded.paths.begin(), folded.paths.end(), path) == folded.paths.end()) {
        folded.paths.push_back(path);
      }
    }
    // Only after its paths were copied, since erasing invalidates `same`.
    entries_.erase(same);
  }
  // Braced initialisers are evaluated left to right, so text() reads `folded` before it is moved
  // from.
  append({text(folded), false, std::move(folded)});
}

void SkillEditNotices::append(Entry entry) {
  entries_.push_back(std::move(entry));
  keepWithinCap();
  // Rebuilt whole, because the cap may have removed an entry from anywhere in the queue.
  texts_.clear();
  for (const auto& kept : entries_) texts_.push_back(kept.text);
  save();
}

// Drops the oldest routine notice until the queue fits. With a cap of 3 and the queue work,
// routine, work, routine, the second entry goes. If all the others are about the user's work, a
// routine notice just added is itself the one dropped.
void SkillEditNotices::keepWithinCap() {
  while (entries_.size() > maxPending) {
    const auto routine = std::find_if(entries_.begin(), entries_.end(),
                                      [](const Entry& entry) { return !entry.aboutUsersWork; });
    // Only notices about the user's work remain, so the queue is allowed to exceed the cap.
    if (routine == entries_.end()) return;
    entries_.erase(routine);
  }
}

std::vector<std::string> SkillEditNotices::take() {
  auto taken = std::exchange(texts_, {});
  const bool hadAny = !entries_.empty();
  entries_.clear();
  // With the entries cleared, save() removes the file, so taken notices do not return after a
  // restart. An empty queue touches no disk.
  if (hadAny) save();
  return taken;
}

std::string SkillEditNotices::message(const std::vector<std::string>& notices) {
  std::string text;
  // The blank line goes between notices only; an empty list gives an empty string.
  for (const auto& notice : notices) text += (text.empty() ? "" : "\n\n") + notice;
  return text;
}

std::string SkillEditNotices::text(const TakenIntoLibrary& change) {
  std::string files;
  for (const auto& path : change.paths) files += (files.empty() ? "" : ", ") + path;
  return "Your changes to \u201c" + change.skill + "\u201d in " + change.where +
         " are now part of the skill in your library, so every agent gets them: " + files + ".";
}

void SkillEditNotices::save() {
  std::error_code error;
  // An empty queue is stored as no file at all, which the constructor reads as nothing waiting.
  if (entries_.empty()) {
    fs::remove(file_, error);
    return;
  }
  // create_directories returns true only when it made a folder, so one that already existed keeps
  // its permissions.
  if (fs::create_directories(file_.parent_path(), error)) {
    fs::permissions(file_.parent_path(), fs::perms::owner_all, error);
  }
  nlohmann::json pending = nlohmann::json::array();
  for (const auto& entry : entries_) {
    // Stored as parts and not as text, so a change saved after a restart can still be folded into
    // this notice. The flag is left out because such notices are always added as routine.
    if (entry.taken) {
      pending.push_back({{"taken",
                          {{"skill", entry.taken->skill},
                           {"where", entry.taken->where},
                           {"paths", entry.taken->paths}}}});
    } else {
      pending.push_back({{"text", entry.text}, {"aboutUsersWork", entry.aboutUsersWork}});
    }
  }
  const nlohmann::json record = {{"pending", pending}, {"version", kNoticesFormatVersion}};
  try {
    writeFileAtomically(file_, prettyJson(record, true),
                        fs::perms::owner_read | fs::perms::owner_write);
  } catch (const std::exception& failure) {
    appLog(std::string("[SkillsInjector] couldn't keep a skill notice for the window: ") +
           failure.what());
  }
}

}  // namespace varno
