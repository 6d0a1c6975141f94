/*
 * Keeps a map from skill key to install origin and digests, loaded from a JSON file at
 * construction and written back after each change. A refresh first brings the map in line with the
 * library, then queues one fetch per stale entry. The fetch and the hashing run on a worker, while
 * the result is applied through the dispatcher, where the map is changed, saved and announced to
 * observers. The shared instance needs its dispatcher configured before first use.
 */
#include "Managers/Skills/SkillCatalog.hpp"

#include <set>
#include <stdexcept>

#include "Support/Endpoints.hpp"
#include "Managers/Skills/SkillKeyMigration.hpp"
#include "Managers/Skills/SkillsRegistryClient.hpp"
#include "Managers/Support/ApplicationSupportFolder.hpp"
#include "Support/ReferenceDate.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Records/RecordCoding.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"
#include "VarnoControlPlane/Sha256.hpp"

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace varno {
namespace {

Dispatcher* skillCatalogDispatcher = nullptr;

// The shared client's fetch; the client is made first so that it outlives the shared catalog
// and the fetches it may still run.
SkillCatalog::FetchDetail sharedFetchDetail() {
  SkillsRegistryClient& client = SkillsRegistryClient::shared();
  return [&client](const SkillListing& listing) { return client.fetchDetail(listing); };
}

// Throws when a required member is missing or a date is malformed, which makes the constructor
// drop the whole file and not just this entry.
SkillCatalog::SkillMeta decodeMeta(const AnyCodable& json, const std::string& path) {
  using namespace coding;
  requireObject(json, path);
  SkillCatalog::SkillMeta meta{
      requiredString(json, "owner", path),      requiredString(json, "repo", path),
      requiredString(json, "skillId", path),    requiredString(json, "installedHash", path),
      optionalString(json, "latestHash", path), std::nullopt};
  // An absent date is allowed and leaves lastChecked unset, which refresh() treats as stale.
  if (const auto* checked = optionalMember(json, "lastChecked")) {
    const auto date = checked->is_number()
                          ? referenceDate::fromSecondsSinceReference(checked->get<double>())
                          : std::nullopt;
    if (!date) throw RecordDecodeError(memberPath(path, "lastChecked") + " is not a date");
    meta.lastChecked = date;
  }
  return meta;
}

}  // namespace

SkillCatalog::SkillCatalog(fs::path fileURL, std::optional<std::string> webRoot,
                           AgentSkillManager& library, Dispatcher& main, FetchDetail fetchDetail,
                           Clock now)
    : fileURL_(std::move(fileURL)),
      webRoot_(std::move(webRoot)),
      library_(library),
      fetchDetail_(std::move(fetchDetail)),
      now_(std::move(now)),
      fetches_(main) {
  try {
    const AnyCodable json = parseJson(readFile(fileURL_));
    coding::requireObject(json, "");
    // Decoded into a local map first, so an entry that throws halfway leaves metas_ empty and not
    // partly filled.
    std::map<std::string, SkillMeta> metas;
    for (const auto& [key, value] : json.items()) metas.emplace(key, decodeMeta(value, key));
    metas_ = std::move(metas);
  } catch (const std::exception&) {
    return;
  }
  migrateKeys(library_.skills());
}

void SkillCatalog::configureShared(Dispatcher& dispatcher) { skillCatalogDispatcher = &dispatcher; }

SkillCatalog& SkillCatalog::shared() {
  if (!skillCatalogDispatcher) {
    throw std::logic_error("SkillCatalog::configureShared must be called before shared()");
  }
  // Built on the first call only, so a dispatcher configured after that has no effect on this
  // catalog.
  static SkillCatalog catalog(applicationSupportFolder() / "installed-skills-meta.json",
                              Endpoints::shared().codeHostWebRoot, AgentSkillManager::shared(),
                              *skillCatalogDispatcher, sharedFetchDetail());
  return catalog;
}

system_clock::time_point SkillCatalog::now() const { return now_ ? now_() : system_clock::now(); }

void SkillCatalog::save() {
  AnyCodable json = AnyCodable::object();
  for (const auto& [key, meta] : metas_) {
    AnyCodable entry{{"owner", meta.owner},
                     {"repo", meta.repo},
                     {"skillId", meta.skillId},
                     {"installedHash", meta.installedHash}};
    coding::putIfPresent(entry, "latestHash", meta.latestHash);
    if (meta.lastChecked)
      entry["lastChecked"] = referenceDate::secondsSinceReference(*meta.lastChecked);
    json[key] = std::move(entry);
  }
  // A failed write is not reported: the entries stay in memory, and the next change writes the
  // whole map again.
  try {
    writeFileAtomically(fileURL_, json.dump());
  } catch (const std::exception&) {
  }
}

void SkillCatalog::changed() {
  save();
  observers_.notify();
}

// Returns a copy, so the result stays valid when a later refresh erases or changes the entry.
std::optional<SkillCatalog::SkillMeta> SkillCatalog::meta(const AgentSkill& skill) const {
  const auto found = metas_.find(AgentSkillManager::skillKey(skill));
  if (found == metas_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> SkillCatalog::iconURL(const AgentSkill& skill) const {
  const auto entry = meta(skill);
  if (!entry || !webRoot_) return std::nullopt;
  std::string root = *webRoot_;
  // The slash is added only when missing, so a root written with or without one gives the same
  // address.
  if (!root.ends_with('/')) root += '/';
  return root + entry->owner + ".png?size=80";
}

void SkillCatalog::migrateKeys(const std::vector<AgentSkill>& skills) {
  if (moveTitleKeysToSkillKeys(metas_, skills)) changed();
}

void SkillCatalog::refresh(const std::vector<AgentSkill>& skills, std::function<void()> done) {
  // Must come before the pruning: an entry still keyed by a title would match no skill key and be
  // erased.
  migrateKeys(skills);
  // A listing that failed publishes no skills; pruning by it would forget every install.
  if (!library_.lastListingFailed()) {
    std::set<std::string> keys;
    for (const auto& skill : skills) keys.insert(AgentSkillManager::skillKey(skill));
    // An empty `skills` from a listing that did not fail erases every entry. The file is written
    // and observers are told only if something was erased.
    const auto pruned =
        std::erase_if(metas_, [&](const auto& entry) { return !keys.count(entry.first); });
    if (pruned > 0) changed();
  }

  std::vector<SequentialFetches::Job> jobs;
  // Taken once, so all entries are measured against the same moment.
  const auto current = now();
  for (const auto& skill : skills) {
    const std::string key = AgentSkillManager::skillKey(skill);
    const auto entry = metas_.find(key);
    if (entry == metas_.end()) continue;
    const auto& meta = entry->second;
    // An entry checked exactly 86400 seconds ago still counts as fresh, and one second more makes
    // it stale. One never checked is always stale; one dated in the future gives a negative age
    // and is skipped.
    if (meta.lastChecked && current - *meta.lastChecked <= checkTTL) continue;
    const auto source = SkillListing::ownerAndRepo(meta.owner + "/" + meta.repo);
    if (!source) continue;
    SkillListing listing{meta.owner + "/" + meta.repo + "/" + meta.skillId,
                         source->first,
                         source->second,
                         meta.skillId,
                         skill.title,
                         0};
    // On the worker the job uses only its captured copies. `this` is touched only in the returned
    // closure, which runs through the dispatcher and is dropped once fetches_ has been destroyed.
    jobs.push_back(
        [this, fetch = fetchDetail_, listing = std::move(listing), key]() -> std::function<void()> {
          auto detail = fetch ? fetch(listing) : std::nullopt;
          // An empty closure is skipped by SequentialFetches, so lastChecked stays as it was and
          // the next refresh tries this entry again.
          if (!detail) return {};
          // The digest is computed in the capture, therefore still on the worker; only the
          // finished text reaches the main thread.
          return [this, key, hash = sha256Hex(detail->instructions)] {
            // The entry as it stands now: one removed meanwhile stays removed.
            const auto entry = metas_.find(key);
            if (entry == metas_.end()) return;
            entry->second.latestHash = hash;
            // The time the result is applied, not when the refresh began. Each result is saved and
            // announced by itself, so those already applied survive if later fetches are dropped.
            entry->second.lastChecked = now();
            changed();
          };
        });
  }
  // Run even with no jobs, so that `done` is still posted.
  fetches_.run(std::move(jobs), std::move(done));
}

void SkillCatalog::recordInstall(const AgentSkill& skill, const std::string& owner,
                                 const std::string& repo, const std::string& skillId,
                                 std::string_view instructions) {
  const std::string hash = sha256Hex(instructions);
  // Replaces any earlier entry. Equal digests make hasUpdate() false until a later check finds
  // other instructions, and the fresh check time keeps refresh() from fetching it for a day.
  metas_[AgentSkillManager::skillKey(skill)] = SkillMeta{owner, repo, skillId, hash, hash, now()};
  changed();
}

// The qualifier is needed: a plain sha256Hex here would name this member and call itself without
// end.
std::string SkillCatalog::sha256Hex(std::string_view text) { return varno::sha256Hex(text); }

}  // namespace varno
