#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Registry/RegistryClient.hpp"
#include "Managers/Support/BackgroundWork.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Models/RegistryServer.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"

namespace varno {

// The registry tab of the Discover section. While the search field is empty it shows a landing
// page (a featured list and the recently updated servers) kept for a day in
// registry-landing.json, so the page shows at once and the registry is asked at most once a day
// unless the user refreshes; while a query is typed it shows result pages of 30 servers fetched
// by cursor, one entry per server name.
//
// Belongs to the main thread. Registry requests run on worker threads and their results are
// applied on the main thread through the dispatcher; observers hear of every change there. A
// page of a search that a newer search (or cancelSearch()) replaced is dropped, and results
// still in flight when the model goes away are dropped with it. Landing refreshes always run to
// their end: whatever tab shows, what they bring is the same landing and fills the cache.
class DiscoverModel {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // A landing cache younger than this is shown without asking the registry.
  static constexpr std::chrono::seconds landingFreshness{86400};
  static constexpr std::size_t maxFeaturedLookups = 6;
  static constexpr std::int64_t recentDays = 90;
  static constexpr std::int64_t recentLimit = 24;
  static constexpr std::int64_t pageSize = 30;
  static constexpr std::string_view defaultFeaturedTitle = "Featured";
  static constexpr std::string_view unreachableText = "Couldn't reach the registry.";

  // The featured names of the registry client's endpoints stand in for a manifest that names
  // none; `now` defaults to the system clock.
  explicit DiscoverModel(Dispatcher& dispatcher,
                         RegistryClient& registry = RegistryClient::shared(), Clock now = {});
  DiscoverModel(const DiscoverModel&) = delete;
  DiscoverModel& operator=(const DiscoverModel&) = delete;

  // Search results of the active query, one per name.
  const std::vector<RegistryServer>& results() const { return results_; }
  // A search page is in flight.
  bool isLoading() const { return isLoading_; }
  // The last failure, of the landing or of a search.
  const std::optional<std::string>& errorText() const { return errorText_; }
  const std::vector<RegistryServer>& featured() const { return featured_; }
  const std::vector<RegistryServer>& recent() const { return recent_; }
  const std::string& featuredTitle() const { return featuredTitle_; }
  const std::optional<std::chrono::system_clock::time_point>& landingFetchedAt() const {
    return landingFetchedAt_;
  }
  // A landing refresh is in flight.
  bool landingLoading() const { return landingLoading_; }

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // Shows the cached landing when it is fresh (unless `force`); otherwise shows a stale cache
  // at once while nothing is shown yet, and refreshes from the registry unless a refresh is
  // already under way.
  void loadLanding(bool force);
  // Fetches the first page of `query` (as typed; the client trims it). With `reset`, `query`
  // becomes the active query and paging starts over.
  void load(const std::string& query, bool reset);
  // Appends the next page of the active query; nothing unless `query` is exactly the active
  // query, no page is in flight, and the registry named a further page.
  void loadMore(const std::string& query);
  // The screen stopped waiting for the search it started (its text or tab changed): a page
  // still in flight is dropped, and the next loadMore asks for the same page again.
  void cancelSearch();

  // The server named exactly `id` among the results, else the featured, else the recent list.
  std::optional<RegistryServer> server(const std::string& id) const;

  // Blocks until the requests in flight have handed over their results (which then wait on
  // the dispatcher); whether any request is in flight.
  void waitForRequests() { work_.waitForWorkers(); }
  bool isRequesting() const { return work_.busy(); }

 private:
  struct Refresh;
  struct PageOutcome {
    std::optional<RegistryClient::Page> page;
    std::string error;
  };

  // One entry per name: the first, unless a later one is flagged latest and it is not.
  static std::vector<RegistryServer> dedupedLatest(const std::vector<RegistryServer>& servers);

  bool showCachedLanding(bool onlyFresh);
  // Looks up the featured names (the manifest's, else the built-in ones) and the recently
  // updated servers at the same time.
  void startRefresh(const std::optional<FeaturedManifest>& manifest);
  void startLookups(const std::shared_ptr<Refresh>& refresh);
  void finishRefreshIfDone(const std::shared_ptr<Refresh>& refresh);
  void requestPage(const std::string& query, std::optional<std::string> cursor, bool append);
  void changed() { observers_.notify(); }

  RegistryClient& registry_;
  Clock now_;

  std::vector<RegistryServer> results_;
  bool isLoading_ = false;
  std::optional<std::string> errorText_;
  std::vector<RegistryServer> featured_;
  std::vector<RegistryServer> recent_;
  std::string featuredTitle_{defaultFeaturedTitle};
  std::optional<std::chrono::system_clock::time_point> landingFetchedAt_;
  bool landingLoading_ = false;

  std::optional<std::string> cursor_;
  std::string activeQuery_;
  bool reachedEnd_ = false;
  // Counts the searches started; a page that comes back under an older count is stale.
  std::uint64_t searchGeneration_ = 0;

  ObserverList observers_;
  // Last, so its workers are joined before anything they report to goes away.
  BackgroundWork work_;
};

}  // namespace varno
