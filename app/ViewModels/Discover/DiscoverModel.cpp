/*
 * Fetches and holds the registry's landing lists and search pages. A landing load goes from the
 * cache to the manifest request, then runs the recent list and the featured lookups side by side,
 * gathered in one shared Refresh that is applied to the fields once both halves are done. A search
 * goes through requestPage, where a generation number decides whether a returning page may still
 * touch the fields. Workers capture the client and their own arguments but not the model; the
 * fields change in the completions. Observers are told after the fields have been set.
 */
#include "ViewModels/Discover/DiscoverModel.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "Managers/Network/ShownErrorText.hpp"
#include "Managers/Registry/RegistryCache.hpp"

namespace varno {

// One landing refresh: the names to look up and what has come back so far.
struct DiscoverModel::Refresh {
  // Replaces the shown title only if the refresh also brings featured servers.
  std::string title;
  std::vector<std::string> names;
  // Indexed like `names`; nothing for a name not found or whose lookup failed.
  std::vector<std::optional<RegistryServer>> found;
  // Position in `names` of the next lookup to start; the names before it are running or finished.
  std::size_t nextLookup = 0;
  std::size_t lookupsRunning = 0;
  bool recentDone = false;
  std::vector<RegistryServer> recent;
};

// An empty clock is replaced here, so now_ can be called without a check.
DiscoverModel::DiscoverModel(Dispatcher& dispatcher, RegistryClient& registry, Clock now)
    : registry_(registry),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })),
      work_(dispatcher) {}

bool DiscoverModel::showCachedLanding(bool onlyFresh) {
  const auto cache = RegistryCache::load();
  // At exactly 86400 seconds the cache is already stale; at 86399 it is still shown as fresh.
  if (!cache) return false;
  // A date in the future counts as fresh.
  if (onlyFresh && now_() - cache->fetchedAt >= landingFreshness) return false;
  featured_ = cache->featured;
  recent_ = cache->recent;
  featuredTitle_ = cache->featuredTitle.value_or(std::string(defaultFeaturedTitle));
  landingFetchedAt_ = cache->fetchedAt;
  changed();
  return true;
}

void DiscoverModel::loadLanding(bool force) {
  if (!force && showCachedLanding(true)) return;
  // A stale page is better than an empty one while the refresh runs.
  if (featured_.empty() && recent_.empty()) showCachedLanding(false);
  // Checked only after the cache had its chance, so a call during a running refresh can still fill
  // an empty page without starting a second refresh.
  if (landingLoading_) return;
  landingLoading_ = true;
  errorText_.reset();
  changed();

  RegistryClient& registry = registry_;
  work_.run([&registry] { return registry.fetchFeaturedManifest(); },
            [this](std::optional<FeaturedManifest> manifest) { startRefresh(manifest); });
}

void DiscoverModel::startRefresh(const std::optional<FeaturedManifest>& manifest) {
  auto refresh = std::make_shared<Refresh>();
  // A manifest that lists no servers falls back to the endpoints' names, yet its title, if it has
  // one, is still used.
  refresh->names = manifest && !manifest->servers.empty() ? manifest->servers
                                                          : registry_.endpoints().featuredServers;
  refresh->title =
      manifest && manifest->title ? *manifest->title : std::string(defaultFeaturedTitle);
  refresh->found.resize(refresh->names.size());
  RegistryClient& registry = registry_;
  work_.run(
      [&registry]() -> std::vector<RegistryServer> {
        // A failure becomes an empty list, so the completion still marks this half done and the
        // refresh can end with the featured servers alone.
        try {
          return registry.recentlyUpdated(recentDays, recentLimit);
        } catch (const std::exception&) {
          return {};
        }
      },
      [this, refresh](std::vector<RegistryServer> recent) {
        refresh->recent = std::move(recent);
        refresh->recentDone = true;
        finishRefreshIfDone(refresh);
      });
  startLookups(refresh);
}

void DiscoverModel::startLookups(const std::shared_ptr<Refresh>& refresh) {
  // Lookups start in list order, never more than maxFeaturedLookups at once.
  while (refresh->lookupsRunning < maxFeaturedLookups &&
         refresh->nextLookup < refresh->names.size()) {
    // The position is fixed at the start, so answers arriving out of order still land in list
    // order. With 8 names, 0 to 5 start at once; 6 and 7 each wait for a slot to free up.
    const std::size_t position = refresh->nextLookup++;
    ++refresh->lookupsRunning;
    RegistryClient& registry = registry_;
    work_.run(
        [&registry, name = refresh->names[position]]() -> std::optional<RegistryServer> {
          try {
            return registry.fetchExact(name);
          } catch (const std::exception&) {
            // A failed lookup costs only its own entry; the other names still make up the list.
            return std::nullopt;
          }
        },
        [this, refresh, position](std::optional<RegistryServer> server) {
          refresh->found[position] = std::move(server);
          --refresh->lookupsRunning;
          // Hands the freed slot to the next waiting name before checking whether the refresh is
          // done.
          startLookups(refresh);
          finishRefreshIfDone(refresh);
        });
  }
}

void DiscoverModel::finishRefreshIfDone(const std::shared_ptr<Refresh>& refresh) {
  // Each completion of the refresh ends up here, and only the last one gets past this check. With
  // no names at all, that is the recent list's.
  if (!refresh->recentDone || refresh->lookupsRunning > 0 ||
      refresh->nextLookup < refresh->names.size()) {
    return;
  }
  std::vector<RegistryServer> featured;
  for (auto& server : refresh->found) {
    if (server) featured.push_back(std::move(*server));
  }
  // An empty answer never wipes lists already shown.
  const bool brought = !featured.empty() || !refresh->recent.empty();
  if (!featured.empty()) {
    featured_ = std::move(featured);
    featuredTitle_ = refresh->title;
  }
  if (!refresh->recent.empty()) recent_ = std::move(refresh->recent);
  // A refresh that brought nothing leaves the date and the file as they were: stamping the old
  // lists "now" would hide the failure behind "Updated now" and keep the next start from
  // trying again for a day.
  if (brought) {
    landingFetchedAt_ = now_();
    // When only one list came back, the other is saved as it stands in the field, so the file
    // matches what is shown.
    RegistryCache::save({featured_, recent_, *landingFetchedAt_, featuredTitle_});
  } else if (featured_.empty() && recent_.empty() && !RegistryCache::load()) {
    errorText_ = std::string(unreachableText);
  }
  landingLoading_ = false;
  changed();
}

// The old results stay in place while the first page loads; the completion replaces or clears
// them.
void DiscoverModel::load(const std::string& query, bool reset) {
  if (reset) {
    cursor_.reset();
    reachedEnd_ = false;
    activeQuery_ = query;
  }
  isLoading_ = true;
  errorText_.reset();
  changed();
  requestPage(query, std::nullopt, false);
}

void DiscoverModel::loadMore(const std::string& query) {
  // After a reset there is no cursor until the first page arrives, so a next page cannot be asked
  // for ahead of it.
  if (isLoading_ || reachedEnd_ || query != activeQuery_ || !cursor_) return;
  isLoading_ = true;
  changed();
  requestPage(query, cursor_, true);
}

void DiscoverModel::cancelSearch() {
  // The worker is not stopped; its page comes back under an old number and is dropped. The cursor
  // is left alone, so the same page can be requested again.
  ++searchGeneration_;
  if (!isLoading_) return;
  isLoading_ = false;
  changed();
}

void DiscoverModel::requestPage(const std::string& query, std::optional<std::string> cursor,
                                bool append) {
  // If request 4 is in flight and another starts as 5, the answer to 4 no longer matches and
  // changes nothing, not even isLoading_, which now belongs to 5.
  const std::uint64_t generation = ++searchGeneration_;
  RegistryClient& registry = registry_;
  work_.run(
      [&registry, query, cursor = std::move(cursor)]() -> PageOutcome {
        try {
          return {registry.search(query, cursor, pageSize), {}};
        } catch (const std::exception& error) {
          return {std::nullopt, shownErrorText(error)};
        }
      },
      [this, generation, append](PageOutcome outcome) {
        if (generation != searchGeneration_) return;  // a newer search owns the fields
        isLoading_ = false;
        if (outcome.page) {
          if (append) {
            auto servers = std::move(results_);
            servers.insert(servers.end(), std::make_move_iterator(outcome.page->servers.begin()),
                           std::make_move_iterator(outcome.page->servers.end()));
            // The joined list is deduplicated as a whole, because a later page may repeat a name
            // from an earlier one.
            results_ = dedupedLatest(servers);
          } else {
            results_ = dedupedLatest(outcome.page->servers);
          }
          // A page without a next cursor is the last one.
          cursor_ = std::move(outcome.page->nextCursor);
          reachedEnd_ = !cursor_.has_value();
        } else if (!append) {
          // A failed next page changes nothing, so asking again retries the same page.
          errorText_ = std::move(outcome.error);
          // Results of an earlier query must not stay under the new one, and the screen shows the
          // error only when the list is empty.
          results_.clear();
        }
        changed();
      });
}

// Returns a copy, which stays valid when a later refresh or search replaces the lists.
std::optional<RegistryServer> DiscoverModel::server(const std::string& id) const {
  for (const auto* list : {&results_, &featured_, &recent_}) {
    const auto found = std::find_if(list->begin(), list->end(), [&](const RegistryServer& server) {
      return server.name == id;
    });
    if (found != list->end()) return *found;
  }
  return std::nullopt;
}

std::vector<RegistryServer> DiscoverModel::dedupedLatest(
    const std::vector<RegistryServer>& servers) {
  std::vector<RegistryServer> kept;
  std::map<std::string, std::size_t> positions;
  for (const auto& server : servers) {
    // The map gives each name's place in `kept`. For a (not latest), b, a (latest), the second a
    // takes over place 0, giving a, b in the original order.
    const auto [found, inserted] = positions.emplace(server.name, kept.size());
    if (inserted) {
      kept.push_back(server);
    } else if (server.isLatest && !kept[found->second].isLatest) {
      kept[found->second] = server;
    }
  }
  return kept;
}

}  // namespace varno
