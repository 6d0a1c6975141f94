/*
 * Stores the featured skill groups with their fetch time as one JSON file and reads them back.
 * Both directions treat failure as having no cache: loading gives nullopt and saving leaves
 * quietly, so callers need no error handling.
 */
#include "Managers/Skills/SkillsCache.hpp"

#include "Support/ReferenceDate.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Records/RecordCoding.hpp"

namespace fs = std::filesystem;

namespace varno {
fs::path SkillsCache::url(const fs::path& home) {
  return home / ".agent" / "skills_landing_cache.json";
}

std::optional<SkillsCache::Landing> SkillsCache::load() { return load(homeFolder()); }

std::optional<SkillsCache::Landing> SkillsCache::load(const fs::path& home) {
  try {
    const AnyCodable json = parseJson(readFile(url(home)));
    coding::requireObject(json, "");
    const AnyCodable& featured = coding::requiredMember(json, "featured", "");
    const AnyCodable& fetchedAt = coding::requiredMember(json, "fetchedAt", "");
    // Checked by hand because get and the loop below rely on these types.
    if (!featured.is_array() || !fetchedAt.is_number()) return std::nullopt;
    const auto date = referenceDate::fromSecondsSinceReference(fetchedAt.get<double>());
    if (!date) return std::nullopt;
    Landing landing;
    // A group that fails to decode throws to the catch below, so a partly read landing is never
    // returned.
    for (const auto& group : featured) landing.featured.push_back(SkillGroup::fromJson(group));
    landing.fetchedAt = *date;
    return landing;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void SkillsCache::save(const Landing& landing) { save(landing, homeFolder()); }

void SkillsCache::save(const Landing& landing, const fs::path& home) {
  AnyCodable featured = AnyCodable::array();
  for (const auto& group : landing.featured) featured.push_back(group.toJson());
  const AnyCodable json{{"featured", featured},
                        {"fetchedAt", referenceDate::secondsSinceReference(landing.fetchedAt)}};
  std::error_code error;
  // The error_code form reports a missing or unreadable folder as false instead of throwing, and
  // nothing is written then.
  if (!fs::is_directory(url(home).parent_path(), error)) return;
  try {
    writeFileAtomically(url(home), json.dump());
  } catch (const std::exception&) {
  }
}

}  // namespace varno
