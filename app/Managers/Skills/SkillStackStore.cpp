/*
 * Keeps the user's stacks and the stack each skill was put in, and computes the shelf from them
 * and from the skills' origins. Four string maps are the whole saved state, read from one JSON
 * file at construction and written back whole on each change. Edits go through changed(), which
 * saves and then notifies the observers. An assignment outranks an origin, and records still keyed
 * by title are moved to skill keys before a shelf is grouped. Missing descriptions of origin
 * repositories are fetched as jobs whose results come back as functions that update the maps.
 */
#include "Managers/Skills/SkillStackStore.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "Managers/Skills/SkillCatalog.hpp"
#include "Managers/Skills/SkillKeyMigration.hpp"
#include "Managers/Skills/SkillsRegistryClient.hpp"
#include "Managers/Support/ApplicationSupportFolder.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/Records/RecordCoding.hpp"
#include "QuorlMCPStore/Text/LocaleCollation.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// Set by configureShared and read when shared() first builds the store; a later change has no
// effect on a store already built.
Dispatcher* skillStackStoreDispatcher = nullptr;

// The shared catalog and client, made before the shared store so that they outlive it and the
// fetches it may still run.
SkillStackStore::Sources sharedSources() {
  SkillsRegistryClient& client = SkillsRegistryClient::shared();
  SkillCatalog& catalog = SkillCatalog::shared();
  SkillStackStore::Sources sources;
  sources.origin = [&catalog](const AgentSkill& skill) {
    std::optional<std::pair<std::string, std::string>> origin;
    // Owner and repository are copied out, so the result doesn't depend on the catalog's record.
    if (const auto meta = catalog.meta(skill)) origin.emplace(meta->owner, meta->repo);
    return origin;
  };
  sources.iconURL = [&catalog](const AgentSkill& skill) { return catalog.iconURL(skill); };
  sources.repoDescription = [&client](const std::string& owner, const std::string& repo) {
    return client.repoDescription(owner, repo);
  };
  return sources;
}

}  // namespace

bool SkillStack::allActive() const {
  if (skills.empty()) return false;
  for (const auto& skill : skills) {
    if (!skill.isActive) return false;
  }
  return true;
}

SkillStackStore::SkillStackStore(fs::path fileURL, AgentSkillManager& library, Dispatcher& main,
                                 Sources sources)
    : fileURL_(std::move(fileURL)),
      library_(library),
      sources_(std::move(sources)),
      fetches_(main) {
  // Comes after the members are set, as load() asks the library for its skills and may save when
  // it moves keys.
  load();
}

void SkillStackStore::configureShared(Dispatcher& dispatcher) {
  skillStackStoreDispatcher = &dispatcher;
}

SkillStackStore& SkillStackStore::shared() {
  if (!skillStackStoreDispatcher) {
    throw std::logic_error("SkillStackStore::configureShared must be called before shared()");
  }
  static SkillStackStore store(applicationSupportFolder() / "skill-stacks.json",
                               AgentSkillManager::shared(), *skillStackStoreDispatcher,
                               sharedSources());
  return store;
}

void SkillStackStore::load() {
  try {
    const AnyCodable json = parseJson(readFile(fileURL_));
    coding::requireObject(json, "");
    const auto map = [&](const char* key) {
      return coding::decodeStringMap(coding::requiredMember(json, key, ""), key);
    };
    // All four maps are decoded before one is assigned: a fault in the last leaves the members as
    // they were, not half replaced.
    auto names = map("manualStackNames");
    auto descriptions = map("manualStackDescriptions");
    auto assignments = map("assignments");
    auto autoDescriptions = map("autoDescriptions");
    manualStackNames_ = std::move(names);
    manualStackDescriptions_ = std::move(descriptions);
    assignments_ = std::move(assignments);
    autoDescriptions_ = std::move(autoDescriptions);
  } catch (const std::exception&) {
    // A failed read or decode leaves the store with empty maps, and there are no keys to migrate.
    return;
  }
  migrateKeys(library_.skills());
}

void SkillStackStore::save() {
  const AnyCodable json{{"manualStackNames", manualStackNames_},
                        {"manualStackDescriptions", manualStackDescriptions_},
                        {"assignments", assignments_},
                        {"autoDescriptions", autoDescriptions_}};
  try {
    writeFileAtomically(fileURL_, json.dump());
  } catch (const std::exception&) {
  }
}

void SkillStackStore::changed() {
  save();
  observers_.notify();
}

std::vector<SkillStackStore::ManualStack> SkillStackStore::manualStacks() const {
  std::vector<ManualStack> stacks;
  std::vector<std::string_view> names;
  for (const auto& [id, name] : manualStackNames_) {
    stacks.push_back({id, name});
    // The view points into the map's own string, which stays put; the copies in `stacks` may move
    // as that vector grows.
    names.push_back(name);
  }
  const auto ranks = collationRanks(names, userCollationLocale(), CollationStrength::secondary);
  // Positions are sorted instead of the stacks, so that ranks[i] goes on meaning the name at i.
  std::vector<std::size_t> order(stacks.size());
  for (std::size_t index = 0; index < order.size(); ++index) order[index] = index;
  // manualStackNames_ is ordered by id, so a stable sort leaves equal names by id.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
  std::vector<ManualStack> sorted;
  for (const auto index : order) sorted.push_back(std::move(stacks[index]));
  return sorted;
}

std::optional<std::string> SkillStackStore::resolvedStackID(const AgentSkill& skill) const {
  const auto assigned = assignments_.find(AgentSkillManager::skillKey(skill));
  if (assigned != assignments_.end()) {
    // The marker stops the search here; without it the skill would fall back to its origin's
    // stack.
    if (assigned->second == soloMarker) return std::nullopt;
    return assigned->second;
  }
  if (sources_.origin) {
    if (const auto origin = sources_.origin(skill)) return origin->first + "/" + origin->second;
  }
  return std::nullopt;
}

// A stack the user made has its stored name; another is named by the last non-empty part of its
// id. For "a/b/" the first pass finds nothing after the final slash and moves `end` to 3, the
// second returns "b". An id without such a part is returned whole.
std::string SkillStackStore::displayName(const std::string& stackID) const {
  if (const auto name = manualStackNames_.find(stackID); name != manualStackNames_.end()) {
    return name->second;
  }
  std::size_t end = stackID.size();
  while (end > 0) {
    const std::size_t slash = stackID.rfind('/', end - 1);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (start < end) return stackID.substr(start, end - start);
    if (slash == std::string::npos) break;
    end = slash;
  }
  return stackID;
}

std::optional<std::string> SkillStackStore::description(const std::string& stackID) const {
  // Having a name is what makes a stack the user's. One without a description gives nullopt and
  // doesn't fall back to a fetched text.
  const auto& descriptions =
      manualStackNames_.count(stackID) ? manualStackDescriptions_ : autoDescriptions_;
  const auto found = descriptions.find(stackID);
  if (found == descriptions.end()) return std::nullopt;
  return found->second;
}

// Not const, because it may move old keys first, which saves and notifies. Grouping takes two
// passes, since whether an origin makes a stack is known only once its members are counted.
SkillStackStore::Shelf SkillStackStore::shelf(const std::vector<AgentSkill>& skills) {
  migrateKeys(skills);
  Shelf shelf;
  std::vector<std::string> order;
  std::map<std::string, std::vector<AgentSkill>> members;
  for (const auto& skill : skills) {
    const auto stackID = resolvedStackID(skill);
    if (!stackID) {
      shelf.solos.push_back(skill);
      continue;
    }
    // The map sorts by id; `order` remembers where each stack first appeared in the skill list,
    // and the shelf follows that.
    if (!members.count(*stackID)) order.push_back(*stackID);
    members[*stackID].push_back(skill);
  }
  for (const auto& stackID : order) {
    auto& stackMembers = members[stackID];
    const bool isManual = manualStackNames_.count(stackID) > 0;
    // A single skill of a repository is shown alone, while a stack the user made stays a stack
    // with one member. These solos come after those found in the first pass.
    if (!isManual && stackMembers.size() == 1) {
      shelf.solos.push_back(stackMembers.front());
      continue;
    }
    SkillStack stack{stackID,      displayName(stackID), isManual,
                     stackMembers, std::nullopt,         description(stackID)};
    for (const auto& member : stackMembers) {
      if (!sources_.iconURL) break;
      // The first member that has an icon gives it to the stack.
      if ((stack.iconURL = sources_.iconURL(member))) break;
    }
    shelf.stacks.push_back(std::move(stack));
  }
  return shelf;
}

std::optional<SkillStack> SkillStackStore::stack(const std::string& stackID,
                                                 const std::vector<AgentSkill>& skills) {
  // Looks through the computed shelf, so a repository with one skill, or a stack with no members,
  // gives nullopt. The loop's reference keeps the temporary shelf alive while a stack is moved
  // out.
  for (auto& stack : shelf(skills).stacks) {
    if (stack.id == stackID) return std::move(stack);
  }
  return std::nullopt;
}

void SkillStackStore::refreshDescriptions(const std::vector<SkillStack>& stacks,
                                          std::function<void()> done) {
  std::vector<SequentialFetches::Job> jobs;
  for (const auto& stack : stacks) {
    // A stored description counts even when empty, so its repository isn't asked for again.
    if (stack.isManual || autoDescriptions_.count(stack.id)) continue;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= stack.id.size()) {
      const std::size_t slash = std::min(stack.id.find('/', start), stack.id.size());
      // Empty parts are skipped: "a//b" gives "a" and "b". At the last part `slash` is the size,
      // so `start` passes it and the loop ends.
      if (slash > start) parts.push_back(stack.id.substr(start, slash - start));
      start = slash + 1;
    }
    if (parts.size() < 2 || !sources_.repoDescription) continue;
    // The job holds copies of all it needs from `stacks`, which may be gone when it runs. It does
    // the fetch alone; the maps are touched in the function it returns.
    jobs.push_back([this, fetch = sources_.repoDescription, id = stack.id, owner = parts[0],
                    repo = parts[1]]() -> std::function<void()> {
      auto found = fetch(owner, repo);
      // An empty function means there is nothing to store, so a later refresh asks again.
      if (!found) return {};
      return [this, id, text = std::move(*found)] {
        autoDescriptions_[id] = text;
        changed();
      };
    });
  }
  fetches_.run(std::move(jobs), std::move(done));
}

std::string SkillStackStore::createStack(const std::string& name,
                                         const std::optional<std::string>& description) {
  // The id comes from a new UUID, not the name, so two stacks may share a name and a rename leaves
  // the assignments valid.
  const std::string stackID = std::string(manualPrefix) + makeUuidText();
  manualStackNames_[stackID] = name;
  if (description && !description->empty()) manualStackDescriptions_[stackID] = *description;
  changed();
  return stackID;
}

void SkillStackStore::renameStack(const std::string& stackID, const std::string& name,
                                  const std::optional<std::string>& description) {
  if (!manualStackNames_.count(stackID)) return;
  manualStackNames_[stackID] = name;
  // No description leaves the stored one, an empty one removes it, and other text replaces it.
  if (description) {
    if (description->empty()) {
      manualStackDescriptions_.erase(stackID);
    } else {
      manualStackDescriptions_[stackID] = *description;
    }
  }
  changed();
}

void SkillStackStore::deleteStack(const std::string& stackID) {
  manualStackNames_.erase(stackID);
  manualStackDescriptions_.erase(stackID);
  // With their assignments gone, the members return to their origin's stack, or to the solos if
  // they have none. An assignment left behind would keep grouping them under the deleted id.
  std::erase_if(assignments_, [&](const auto& entry) { return entry.second == stackID; });
  changed();
}

void SkillStackStore::assign(const AgentSkill& skill, const std::string& stackID) {
  // A skill has one assignment at most, so this takes it out of the stack it was in.
  assignments_[AgentSkillManager::skillKey(skill)] = stackID;
  changed();
}

void SkillStackStore::removeFromStack(const AgentSkill& skill) {
  // Stores the marker instead of erasing the assignment, which would let the origin decide again.
  assign(skill, std::string(soloMarker));
}

void SkillStackStore::setActive(bool active, const SkillStack& stack) {
  // The library is told titles, not skill keys. No map of this store changes, so there is nothing
  // to save or notify here.
  std::set<std::string> titles;
  for (const auto& member : stack.skills) titles.insert(member.title);
  library_.setActive(active, titles);
}

void SkillStackStore::migrateKeys(const std::vector<AgentSkill>& skills) {
  // Saves only when a record moved; otherwise each shelf() would write the file and notify, and an
  // observer that asks for the shelf again would never come to rest.
  if (moveTitleKeysToSkillKeys(assignments_, skills)) changed();
}

}  // namespace varno
