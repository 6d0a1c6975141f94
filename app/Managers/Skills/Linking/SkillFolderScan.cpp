/*
 * Classifies the entries of one folder and answers later lookups from that snapshot. The
 * constructor gathers the paths and runs SkillFolderEntry::at on them; find reads the resulting
 * map, or calls at afresh when the folder could not be listed. No SKILL.md is opened until
 * holdsSkillNamedOtherwise is first asked. A scan never refreshes itself: after changing the
 * folder, SkillLinker::forget drops it so that the next lookup builds a new one.
 */
#include "Managers/Skills/Linking/SkillFolderScan.hpp"

#include <system_error>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/Linking/SkillSyncWork.hpp"
#include "Managers/Skills/SkillEntry.hpp"
#include "Managers/Skills/VarnosOwnEntries.hpp"
#include "Models/SkillFrontmatter.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// A SKILL.md that is missing, unreadable or fails to parse gives nullopt, which keeps its entry
// out of the lookup by declared name.
std::optional<std::string> nameGivenIn(const fs::path& entry) {
  const auto skillFile = entry / AgentSkillManager::folderSkillFileName;
  std::error_code error;
  if (!fs::exists(skillFile, error)) return std::nullopt;
  SkillSyncWork::countSkillFileRead();
  try {
    return SkillFrontmatter::parse(readUtf8File(skillFile)).name;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<SkillFolderEntry> SkillFolderEntry::at(const fs::path& path,
                                                     const VarnosOwnEntries& own) {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  if (error || !fs::exists(status)) return std::nullopt;
  SkillFolderEntry entry;
  entry.isLink = fs::is_symlink(status);
  entry.isRealFolder = fs::is_directory(status);
  if (!entry.isLink) {
    entry.isVarnos = own.holds(path);
    return entry;
  }
  // A link is read once, and judged by what was read.
  const fs::path written = fs::read_symlink(path, error);
  if (error) {
    // With no destination set, SkillLinker::kindOf cannot find this link right, so one judged
    // Varno's gets relinked.
    entry.isVarnos = own.holds(path);
    return entry;
  }
  // Worked on the text alone, so a dangling link resolves too: "../m/x" in /a/skills becomes
  // /a/m/x.
  const fs::path destination = written.is_relative() ? path.parent_path() / written : written;
  entry.linkDestination = destination.lexically_normal();
  SkillEntry read;
  read.name = path.filename().string();
  read.kind = SkillEntry::Kind::link;
  read.linkDestination = written;
  entry.isVarnos = own.holds(path, read);
  return entry;
}

SkillFolderScan::SkillFolderScan(fs::path folder, const VarnosOwnEntries& own)
    : folder_(std::move(folder)), own_(&own) {
  SkillSyncWork::countListing();
  std::error_code error;
  fs::directory_iterator it(folder_, error);
  if (error) {
    // Nothing there is nothing to find; anything else is read name by name.
    listed_ = !fs::exists(fs::symlink_status(folder_, error));
    return;
  }
  std::vector<fs::path> paths;
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) {
      entries_.clear();
      return;
    }
    SkillSyncWork::countEntry();
    paths.push_back(it->path());
  }
  listed_ = true;
  for (const auto& path : paths) {
    // An entry that vanished since the listing gives nullopt and is left out.
    if (auto entry = SkillFolderEntry::at(path, own)) {
      entries_.emplace(path.filename().string(), std::move(*entry));
    }
  }
}

std::optional<SkillFolderEntry> SkillFolderScan::find(const std::string& name) const {
  if (!listed_) return SkillFolderEntry::at(folder_ / name, *own_);
  const auto found = entries_.find(name);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

bool SkillFolderScan::holdsSkillNamedOtherwise(const std::string& name) {
  if (!byDeclaredName_) {
    // Set before the loop, so a folder giving no names still counts as read and is not searched
    // again.
    byDeclaredName_.emplace();
    for (const auto& [entryName, entry] : entries_) {
      if (entry.isVarnos) continue;
      if (auto given = nameGivenIn(folder_ / entryName)) {
        (*byDeclaredName_)[*given].push_back(entryName);
      }
    }
  }
  const auto found = byDeclaredName_->find(name);
  if (found == byDeclaredName_->end()) return false;
  // Several entries may give one name: with "a" and "pdf" both giving "pdf", "a" makes this true;
  // "pdf" alone does not.
  for (const auto& entryName : found->second) {
    if (entryName != name) return true;
  }
  return false;
}

}  // namespace varno
