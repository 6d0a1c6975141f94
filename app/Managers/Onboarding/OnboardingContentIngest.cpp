/*
 * Finds the rules files and skills kept in the clients' own folders and hands the chosen ones to a
 * ContentLibrary, which stores them. A scan gives each skill a source path with its links
 * resolved; the caller passes such paths on to the clash check and to the import, and uses the
 * same text as the key of its resolutions. No scan result is kept between these steps: each looks
 * at the disk again, so a skill that has gone since the scan becomes a warning. Skills already
 * inside the agent home are marked by the scan and passed over by the other two steps.
 */
#include "Managers/Onboarding/OnboardingContentIngest.hpp"

#include <algorithm>
#include <numeric>
#include <set>

#include "Managers/Onboarding/TreeWalk.hpp"
#include "Managers/Skills/SkillFolderFiles.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Text/LocaleCollation.hpp"
#include "QuorlMCPStore/Text/TextJoin.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view yourTools = "your tools";

// A stable sort by name, the user's collation ignoring case.
template <typename T>
void sortByName(std::vector<T>& items) {
  // The views point into the items' own strings, so the ranks must be worked out before the items
  // are moved from below.
  std::vector<std::string_view> names;
  for (const auto& item : items) names.push_back(item.name);
  const auto ranks = collationRanks(names, userCollationLocale(), CollationStrength::secondary);
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), 0u);
  // Positions are sorted instead of the items because ranks is indexed by the original position.
  // For "beta", "Alpha", "alpha" the order becomes 1, 2, 0: the last two rank equal and keep their
  // earlier order.
  std::stable_sort(order.begin(), order.end(),
                   [&ranks](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
  std::vector<T> sorted;
  for (const auto index : order) sorted.push_back(std::move(items[index]));
  items = std::move(sorted);
}

// The path with its links resolved. fs::canonical needs the path to exist, so a missing file, a
// dangling link or a loop of links gives none.
std::optional<fs::path> resolved(const fs::path& path) {
  std::error_code error;
  auto canonical = fs::canonical(path, error);
  if (error) return std::nullopt;
  return canonical;
}

}  // namespace

// The inverse of rawValue, matched exactly and with case; the words in both functions must stay in
// step.
std::optional<SkillConflictResolution> skillConflictResolution(std::string_view raw) {
  if (raw == "keepBoth") return SkillConflictResolution::keepBoth;
  if (raw == "overwrite") return SkillConflictResolution::overwrite;
  if (raw == "skip") return SkillConflictResolution::skip;
  return std::nullopt;
}

std::string_view rawValue(SkillConflictResolution resolution) {
  switch (resolution) {
    case SkillConflictResolution::keepBoth:
      return "keepBoth";
    case SkillConflictResolution::overwrite:
      return "overwrite";
    case SkillConflictResolution::skip:
      return "skip";
  }
  // Reached only by a value outside the enumerators; it falls back to the choice ingest also uses
  // when none was made.
  return "keepBoth";
}

// The library is held by reference and must outlive this object.
OnboardingContentIngest::OnboardingContentIngest(fs::path home, fs::path agentRoot,
                                                 fs::path skillsDir, ContentLibrary& library)
    : home_(std::move(home)),
      agentRoot_(std::move(agentRoot)),
      skillsDir_(std::move(skillsDir)),
      library_(library) {}

std::vector<DiscoveredRule> OnboardingContentIngest::scanRules() const {
  std::vector<DiscoveredRule> rules;
  for (const auto& target : RuleTarget::all()) {
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as an
    // existing rules file.
    rules.push_back({target.id, target.displayName, target.path.string(),
                     fs::exists(fs::symlink_status(target.path, error))});
  }
  return rules;
}

// Both sides are resolved first, so a link in a client's folder that leads into the agent home
// counts as inside. False when either path can't be resolved, for example while the agent home
// does not exist yet.
bool OnboardingContentIngest::isUnderAgentRoot(const fs::path& path) const {
  const auto root = resolved(agentRoot_);
  const auto given = resolved(path);
  if (!root || !given) return false;
  // The closing slash keeps a sibling out: "/h/.agent-old/x" does not start with "/h/.agent/". The
  // root itself lacks that slash, hence the separate equality test.
  auto prefix = root->string();
  if (!prefix.ends_with('/')) prefix += '/';
  return *given == *root || given->string().starts_with(prefix);
}

std::optional<std::string> OnboardingContentIngest::skillName(const fs::path& file) const {
  std::string text;
  try {
    text = readUtf8File(file);
  } catch (const FileError&) {
    // A file that can't be read is treated like one without a header name; callers then fall back
    // to the folder's name or the file's stem.
    return std::nullopt;
  }
  return library_.skillHeaderName(text);
}

int OnboardingContentIngest::countFiles(const fs::path& folder) {
  int count = 0;
  // A walk that gives nothing counts as an empty folder and ends as 1. value_or returns its own
  // vector, which the loop keeps alive.
  for (const auto& item : TreeWalk::items(folder).value_or(std::vector<TreeWalk::Item>())) {
    if (item.status && fs::is_regular_file(*item.status) &&
        !SkillFolderFiles::isHiddenPath(item.relativePath)) {
      ++count;
    }
  }
  return std::max(count, 1);
}

// Turns one entry of a skills folder into a skill, or none when it is not one. The entry is
// resolved first, so a link "foo" to a folder "bar" without a header name is listed as "bar".
std::optional<DiscoveredSkill> OnboardingContentIngest::classify(
    const fs::path& entry, const std::string& toolDisplayName) const {
  const auto path = resolved(entry);
  if (!path) return std::nullopt;
  DiscoveredSkill skill;
  std::error_code error;
  if (fs::is_directory(*path, error)) {
    if (!fs::is_regular_file(*path / "SKILL.md", error)) return std::nullopt;
    skill.name = skillName(*path / "SKILL.md").value_or(path->filename().string());
    skill.isDirectory = true;
    skill.fileCount = countFiles(*path);
  } else if (path->extension() == ".md") {
    // An unreadable file is still listed here, under its stem; the import is where the user gets
    // the warning.
    skill.name = skillName(*path).value_or(path->stem().string());
  } else {
    return std::nullopt;
  }
  skill.sourcePath = path->string();
  skill.toolDisplayName = toolDisplayName;
  skill.isVarnoManaged = isUnderAgentRoot(*path);
  return skill;
}

std::vector<DiscoveredSkill> OnboardingContentIngest::scanSkills() const {
  const std::pair<fs::path, std::string> skillsDirs[] = {
      {home_ / ".claude/skills", "Claude Code"},
      {home_ / ".codex/skills", "OpenAI Codex"},
      {home_ / ".codeium/windsurf/skills", "Windsurf"},
  };
  std::vector<DiscoveredSkill> skills;
  std::set<std::string> seen;
  for (const auto& [folder, displayName] : skillsDirs) {
    std::error_code error;
    std::vector<fs::path> entries;
    // A missing folder sets the error and is passed over, as is a folder whose listing breaks off
    // part way.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      entries.push_back(it->path());
    }
    if (error) continue;
    // Directory order is unspecified; sorting makes it repeatable which of two entries for the
    // same skill is met first.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
      const auto name = entry.filename().string();
      if (name.starts_with('.') || name.find(".bak-") != std::string::npos) continue;
      auto skill = classify(entry, displayName);
      // Links from several clients to one skill share a resolved path, so it is listed once, under
      // the first client in the table above: Claude Code wins over OpenAI Codex.
      if (skill && seen.insert(skill->sourcePath).second) skills.push_back(std::move(*skill));
    }
  }
  sortByName(skills);
  return skills;
}

// A library skill may be a single "<stem>.md" or a folder "<stem>", and either one takes the name.
// Links are not followed, so a dangling link takes it too.
bool OnboardingContentIngest::stemTaken(const std::string& stem) const {
  std::error_code error;
  return fs::exists(fs::symlink_status(skillsDir_ / (stem + ".md"), error)) ||
         fs::exists(fs::symlink_status(skillsDir_ / stem, error));
}

// Derives the name and stem the same way as the import does, so that the clash shown to the user
// is the one the import would meet. Sources that are gone or are no skill are left out.
std::vector<SkillConflict> OnboardingContentIngest::detectSkillConflicts(
    const std::vector<std::string>& skillSourcePaths) const {
  std::vector<SkillConflict> conflicts;
  for (const auto& source : skillSourcePaths) {
    const fs::path path(source);
    if (isUnderAgentRoot(path)) continue;
    std::error_code error;
    std::string name;
    if (fs::is_directory(path, error)) {
      name = skillName(path / "SKILL.md").value_or(path.filename().string());
    } else if (fs::exists(path, error) && path.extension() == ".md") {
      name = skillName(path).value_or(path.stem().string());
    } else {
      continue;
    }
    const auto stem = library_.skillStem(name);
    if (stemTaken(stem)) conflicts.push_back({source, name, std::string(yourTools), stem});
  }
  sortByName(conflicts);
  return conflicts;
}

// Reads the markdown first, since without it there is no skill to import and the result is none.
// The name comes from the text already in hand, so name and content belong to the same read. A
// single .md file has no assets.
std::optional<SkillImportPayload> OnboardingContentIngest::readSkillForImport(
    const fs::path& path) const {
  std::error_code error;
  if (fs::is_directory(path, error)) {
    SkillImportPayload payload;
    try {
      payload.markdown = readUtf8File(path / "SKILL.md");
    } catch (const FileError&) {
      return std::nullopt;
    }
    payload.name = library_.skillHeaderName(payload.markdown).value_or(path.filename().string());
    // The whole folder goes: what SKILL.md names (a template, a script) must be there wherever
    // the skill is linked, in any sub-folder or beside it.
    auto files = SkillFolderFiles::read(path);
    payload.assets = std::move(files.files);
    payload.leftOut = std::move(files.leftOut);
    return payload;
  }
  if (!fs::exists(path, error) || path.extension() != ".md") return std::nullopt;
  SkillImportPayload payload;
  try {
    payload.markdown = readUtf8File(path);
  } catch (const FileError&) {
    return std::nullopt;
  }
  payload.name = library_.skillHeaderName(payload.markdown).value_or(path.stem().string());
  return payload;
}

// Handles each item on its own: one that can't be imported adds a warning and the loop goes on.
// Rules follow the order of RuleTarget::all(), so unknown IDs are ignored and repeated ones count
// once; skills follow the order given.
ContentIngestReport OnboardingContentIngest::ingest(
    const std::vector<std::string>& ruleTargetIDs, const std::vector<std::string>& skillSourcePaths,
    const std::map<std::string, SkillConflictResolution>& resolutions) {
  ContentIngestReport report;
  const std::set<std::string> wantedRules(ruleTargetIDs.begin(), ruleTargetIDs.end());
  for (const auto& target : RuleTarget::all()) {
    if (!wantedRules.count(target.id)) continue;
    const auto length = library_.importRules(target);
    if (!length || *length < 1) {
      report.warnings.push_back(target.displayName +
                                ": rules already imported or empty \u2014 left unchanged.");
    } else {
      report.importedRuleTargetIDs.push_back(target.id);
    }
  }

  for (const auto& source : skillSourcePaths) {
    const fs::path path(source);
    // Tested before anything is read, so that a skill of the library is not installed again from
    // its own folder.
    if (isUnderAgentRoot(path)) {
      report.warnings.push_back("Skipped \u2018" + path.filename().string() +
                                "\u2019 \u2014 it is already managed by Varno.");
      continue;
    }
    const auto payload = readSkillForImport(path);
    if (!payload) {
      report.warnings.push_back("Couldn\u2019t read skill at " + source + " \u2014 skipped.");
      continue;
    }
    // The lookup is by the exact source text. A source without an entry gets keepBoth, so
    // replacing a skill takes an explicit choice.
    const auto found = resolutions.find(source);
    const auto resolution =
        found == resolutions.end() ? SkillConflictResolution::keepBoth : found->second;
    const auto stem = library_.skillStem(payload->name);
    if (resolution == SkillConflictResolution::skip) {
      report.warnings.push_back("Kept your existing \u2018" + stem +
                                "\u2019 \u2014 skipped the imported \u2018" + payload->name +
                                "\u2019.");
      continue;
    }
    const bool overwrite = resolution == SkillConflictResolution::overwrite;
    const auto installed =
        library_.installSkill(payload->name, payload->markdown, payload->assets, true, overwrite);
    if (!installed) {
      report.warnings.push_back("Failed to install skill \u2018" + payload->name + "\u2019.");
      continue;
    }
    // The stem the library reports is recorded, as it may differ from the one asked for.
    report.importedSkillStems.push_back(*installed);
    if (!payload->leftOut.empty()) {
      report.warnings.push_back("Imported \u2018" + payload->name + "\u2019 without " +
                                joinText(payload->leftOut, ", ") +
                                " \u2014 hidden files and links stay only where they were.");
    }
    if (overwrite) {
      // With keepBoth, a differing stem shows that the library picked another name: "notes" asked
      // for and "notes-2" returned gives the warning below, while "notes" returned gives none.
      report.warnings.push_back("Replaced your existing \u2018" + *installed +
                                "\u2019 with the imported \u2018" + payload->name + "\u2019.");
    } else if (*installed != stem) {
      report.warnings.push_back("A skill named \u2018" + payload->name +
                                "\u2019 already existed \u2014 imported as \u2018" + *installed +
                                "\u2019 to avoid overwriting it.");
    }
  }
  return report;
}

}  // namespace varno
