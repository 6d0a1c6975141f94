#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "ViewModels/Discover/DiscoverModel.hpp"
#include "ViewModels/Discover/SkillsDiscoverModel.hpp"
#include "ViewModels/Shell/AppModel.hpp"

namespace varno {

class AgentSkillManager;
class MCPServerManager;

// The Discover section's screen over its two tab models: which page each tab shows (its landing,
// the landing's loading or failure, search results, their failure, "No Matches"), the texts of
// those pages, the landing sections, what counts as installed, and the selection, which lives in
// the window's AppModel.
//
// Every change of the Discover search text or tab (and the screen's appearance) clears both
// selections and loads: a blank text loads the tab's landing at once; any other text is searched
// 0.35 s after the last change, so typing sends one search for the whole word. Main thread only;
// observers hear of every change of what the screen shows.
class DiscoverScreenModel {
 public:
  static constexpr std::chrono::milliseconds searchDelay{350};
  // Result and landing cards are 280 to 420 wide.
  static constexpr double gridMin = 280;
  static constexpr double gridMax = 420;

  struct Services {
    AppModel& app;
    DiscoverModel& registry;
    SkillsDiscoverModel& skills;
    MCPServerManager& servers;
    AgentSkillManager& library;
    Dispatcher& dispatcher;
  };

  enum class Page {
    landingLoading,      // blank text, nothing to show yet, a landing load runs
    landingUnavailable,  // blank text, nothing to show, no load runs
    landing,
    resultsUnavailable,  // a failed search with no results
    results,
    noMatches,
  };

  // One block of a landing page.
  struct LandingSection {
    std::string title;
    std::string symbol;
    std::vector<std::string> ids;
    std::optional<std::chrono::system_clock::time_point> fetchedAt;
    bool isRefreshing = false;
    // Whether it has a refresh action (refreshLanding()).
    bool refreshable = false;
  };

  explicit DiscoverScreenModel(Services services);
  ~DiscoverScreenModel();
  DiscoverScreenModel(const DiscoverScreenModel&) = delete;
  DiscoverScreenModel& operator=(const DiscoverScreenModel&) = delete;

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // The screen came on: loads for the current text and tab.
  void appear();

  DiscoverSource tab() const { return services_.app.discoverSource(); }
  // The Discover search text as typed.
  std::string searchText() const;
  Page page() const;

  // The unavailable pages: "Unavailable" over the landing's error (or its fallback text),
  // "Registry Unavailable" / "<service> Unavailable" over a search's error.
  std::string unavailableTitle() const;
  std::string unavailableDescription() const;
  // What the landing's loading view says it fetches.
  std::string loadingContext() const;
  // "No servers match “<query>”." / "No skills match “<query>”."
  std::string noMatchesDescription() const;
  // The Retry of the page shown: a forced landing refresh, or the first page of the search again.
  void retry();
  // Whether the results carry their small progress indicator.
  bool resultsLoading() const;

  std::vector<LandingSection> landingSections() const;
  // The refresh button of the tab's landing: forces a refresh.
  void refreshLanding();
  // The ids of the tab's results: registry names, or skill groups' "owner/repo".
  std::vector<std::string> resultIDs() const;

  std::optional<RegistryServer> server(const std::string& id) const {
    return services_.registry.server(id);
  }
  std::optional<SkillGroup> group(const std::string& id) const {
    return services_.skills.group(id);
  }

  // A registry entry is installed when a server is named like its title trimmed of spaces and
  // tabs, ignoring case.
  bool isInstalled(const RegistryServer& server) const;
  // How many of the group's listings are named exactly like a library skill's title.
  std::int64_t installedCount(const SkillGroup& group) const;
  // A result cell came into view: the last one asks for the next page.
  void paginateIfLast(const std::string& id);

  // The tab's selection (a registry name or a group id), and writing it: an id the tab's model
  // does not hold selects nothing.
  std::optional<std::string> selection() const;
  void select(const std::optional<std::string>& id);

  const std::string& serviceName() const { return serviceName_; }

 private:
  void keyMaybeChanged();
  void load();
  void changed() { observers_.notify(); }

  Services services_;
  std::string serviceName_;
  // The text and tab the last load ran for.
  std::optional<std::pair<std::string, DiscoverSource>> key_;
  DispatchToken pendingSearch_;
  AppModel::Token appToken_ = 0;
  ObserverList::Token registryToken_ = 0;
  ObserverList::Token skillsToken_ = 0;
  ObserverList::Token serversToken_ = 0;
  ObserverList::Token libraryToken_ = 0;
  ObserverList observers_;
};

}  // namespace varno
