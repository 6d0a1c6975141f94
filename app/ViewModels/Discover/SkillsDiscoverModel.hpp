#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Skills/SkillsRegistryClient.hpp"
#include "Managers/Support/BackgroundWork.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Models/SkillsModels.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"

namespace varno {

// The skills tab of the Discover section: the popular skill groups of its landing, from
// <home>/.agent/skills_landing_cache.json while that is a day old at most, else from eight seed
// searches of the skills search service; and the user's searches, grouped by repository.
//
// Belongs to the main thread. Searches run on worker threads and their results are applied on
// the main thread through the dispatcher; observers hear of every change there. The outcome of
// a search that a newer one (or cancelSearch()) replaced is dropped, failure and success alike,
// and results still in flight when the model goes away are dropped with it. A featured load
// always runs to its end and fills the cache.
class SkillsDiscoverModel {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  static constexpr std::array<std::string_view, 8> seedQueries{
      "react", "typescript", "python", "testing", "security", "database", "api", "git"};
  // A cache younger than this is shown without asking the service.
  static constexpr std::chrono::seconds landingFreshness{86400};
  static constexpr std::size_t featuredLimit = 12;

  // `home` holds the cache (under .agent, never moved by AGENT_HOME); it defaults to the home
  // folder, `now` to the system clock.
  explicit SkillsDiscoverModel(Dispatcher& dispatcher,
                               SkillsRegistryClient& client = SkillsRegistryClient::shared(),
                               Clock now = {}, std::optional<std::filesystem::path> home = {});
  SkillsDiscoverModel(const SkillsDiscoverModel&) = delete;
  SkillsDiscoverModel& operator=(const SkillsDiscoverModel&) = delete;

  // Groups of the newest search, in the service's order.
  const std::vector<SkillGroup>& results() const { return results_; }
  // A search is in flight.
  bool isLoading() const { return isLoading_; }
  // The last failure, of a search or of the featured load.
  const std::optional<std::string>& errorText() const { return errorText_; }
  const std::vector<SkillGroup>& featured() const { return featured_; }
  const std::optional<std::chrono::system_clock::time_point>& landingFetchedAt() const {
    return landingFetchedAt_;
  }
  // A featured load from the service is in flight.
  bool landingLoading() const { return landingLoading_; }
  // The query of the newest search.
  const std::string& activeQuery() const { return activeQuery_; }
  // The service's name in texts: the host of its search address.
  std::string serviceName() const { return client_.searchHost(); }
  // "Couldn't reach <service>."
  std::string unreachableText() const;

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // Shows the cache when it is fresh (unless `force`); else runs the seed searches, unless a
  // featured load is already under way.
  void loadFeatured(bool force);
  // Searches `query` as typed (the client trims it and sends nothing under two characters).
  void search(const std::string& query);
  // The screen stopped waiting for the search it started (its text or tab changed).
  void cancelSearch();

  // The group of that id among the results, else among the featured groups.
  std::optional<SkillGroup> group(const std::string& id) const;

  // Blocks until the requests in flight have handed over their results (which then wait on
  // the dispatcher); whether any request is in flight.
  void waitForRequests() { work_.waitForWorkers(); }
  bool isRequesting() const { return work_.busy(); }

 private:
  struct Seeds;
  struct SearchOutcome {
    std::optional<std::vector<SkillListing>> listings;
    std::string error;
  };

  void finishSeeds(Seeds& seeds);
  void changed() { observers_.notify(); }

  SkillsRegistryClient& client_;
  Clock now_;
  std::filesystem::path home_;

  std::vector<SkillGroup> results_;
  bool isLoading_ = false;
  std::optional<std::string> errorText_;
  std::vector<SkillGroup> featured_;
  std::optional<std::chrono::system_clock::time_point> landingFetchedAt_;
  bool landingLoading_ = false;
  std::string activeQuery_;
  // Counts the searches started; an outcome that comes back under an older count is stale.
  std::uint64_t searchGeneration_ = 0;

  ObserverList observers_;
  // Last, so its workers are joined before anything they report to goes away.
  BackgroundWork work_;
};

}  // namespace varno
