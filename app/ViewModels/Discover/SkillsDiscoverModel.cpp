/*
 * Fills two lists of skill groups, the featured ones and the search results, from registry
 * searches run on workers. The workers use only the client and their own copy of the query, and
 * the callbacks write the members on the dispatcher's thread, so no lock is needed. A featured
 * load fans out into several searches that meet again in finishSeeds, while a user search carries
 * a generation number that decides whether its outcome still counts. Both share errorText_ and
 * clear it before they send requests.
 */
#include "ViewModels/Discover/SkillsDiscoverModel.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "Managers/Network/ShownErrorText.hpp"
#include "Managers/Skills/SkillsCache.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"

namespace varno {

// One featured load: the listings merged so far, first arrival kept.
struct SkillsDiscoverModel::Seeds {
  std::vector<SkillListing> listings;
  std::set<std::string> ids;
  // Goes down once for each seed search, failed or not, so finishSeeds runs exactly once, when the
  // last of the eight has reported.
  std::size_t pending = seedQueries.size();
};

SkillsDiscoverModel::SkillsDiscoverModel(Dispatcher& dispatcher, SkillsRegistryClient& client,
                                         Clock now, std::optional<std::filesystem::path> home)
    : client_(client),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })),
      home_(home ? std::move(*home) : homeFolder()),
      work_(dispatcher) {}

std::string SkillsDiscoverModel::unreachableText() const {
  return "Couldn't reach " + serviceName() + ".";
}

void SkillsDiscoverModel::loadFeatured(bool force) {
  if (!force) {
    // The age is now minus the fetch time: a cache 23 hours old is under 86400 seconds and is
    // shown, one of exactly 24 hours is not.
    const auto cache = SkillsCache::load(home_);
    // A date in the future counts as fresh; a stale cache is not shown.
    if (cache && now_() - cache->fetchedAt < landingFreshness) {
      featured_ = cache->featured;
      landingFetchedAt_ = cache->fetchedAt;
      changed();
      return;
    }
  }
  if (landingLoading_) return;
  landingLoading_ = true;
  errorText_.reset();
  changed();

  auto seeds = std::make_shared<Seeds>();
  SkillsRegistryClient& client = client_;
  for (const auto query : seedQueries) {
    work_.run(
        [&client, query]() -> std::vector<SkillListing> {
          try {
            return client.search(query);
          } catch (const std::exception&) {
            // A failed seed reports an empty list, so the count still reaches zero and
            // landingLoading_ is cleared.
            return {};
          }
        },
        // Outcomes are merged in the order they arrive; a listing already met is dropped.
        [this, seeds](std::vector<SkillListing> listings) {
          for (auto& listing : listings) {
            if (seeds->ids.insert(listing.id).second) seeds->listings.push_back(std::move(listing));
          }
          if (--seeds->pending == 0) finishSeeds(*seeds);
        });
  }
}

void SkillsDiscoverModel::finishSeeds(Seeds& seeds) {
  // Stable, so listings with equal install counts keep their arrival order going into the
  // grouping.
  std::stable_sort(
      seeds.listings.begin(), seeds.listings.end(),
      [](const SkillListing& a, const SkillListing& b) { return a.installs > b.installs; });
  auto groups = SkillGroup::grouped(seeds.listings);
  std::stable_sort(groups.begin(), groups.end(), [](const SkillGroup& a, const SkillGroup& b) {
    return a.topInstalls() > b.topInstalls();
  });
  if (groups.size() > featuredLimit) groups.resize(featuredLimit);

  if (!groups.empty()) {
    featured_ = std::move(groups);
    landingFetchedAt_ = now_();
    SkillsCache::save({featured_, *landingFetchedAt_}, home_);
  } else if (!SkillsCache::load(home_)) {
    // Set only when no cache of any age can be loaded; featured_ keeps what it held.
    errorText_ = unreachableText();
  }
  landingLoading_ = false;
  changed();
}

void SkillsDiscoverModel::search(const std::string& query) {
  // Raising the count makes earlier outcomes stale: with search 4 in flight and this one numbered
  // 5, the callback holding 4 returns without touching a field.
  const std::uint64_t generation = ++searchGeneration_;
  activeQuery_ = query;
  isLoading_ = true;
  errorText_.reset();
  changed();

  SkillsRegistryClient& client = client_;
  work_.run(
      [&client, query]() -> SearchOutcome {
        try {
          return {client.search(query), {}};
        } catch (const std::exception& error) {
          return {std::nullopt, shownErrorText(error)};
        }
      },
      [this, generation](SearchOutcome outcome) {
        if (generation != searchGeneration_) return;  // a newer search owns the fields
        isLoading_ = false;
        if (outcome.listings) {
          results_ = SkillGroup::grouped(*outcome.listings);
        } else {
          errorText_ = std::move(outcome.error);
          results_.clear();
        }
        changed();
      });
}

void SkillsDiscoverModel::cancelSearch() {
  // The worker is not stopped; its callback will return early, so isLoading_ has to be cleared
  // here.
  ++searchGeneration_;
  if (!isLoading_) return;
  isLoading_ = false;
  changed();
}

std::optional<SkillGroup> SkillsDiscoverModel::group(const std::string& id) const {
  // Results are looked through first, so a group in both lists comes from the search.
  for (const auto* list : {&results_, &featured_}) {
    const auto found = std::find_if(list->begin(), list->end(),
                                    [&](const SkillGroup& group) { return group.id == id; });
    if (found != list->end()) return *found;
  }
  return std::nullopt;
}

}  // namespace varno
