/*
 * Joins the search text and tab held by the app model with the registry and skills models, and
 * works out what the Discover screen shows. A change of text or tab passes through keyMaybeChanged
 * to load, which drops the old search and either loads the landing at once or schedules a delayed
 * search. Results are not stored here: the getters read the models afresh, and notices from those
 * models are passed on to this model's observers. The tab decides which of the two models a call
 * goes to. Call appear when the screen is shown, to force a load.
 */
#include "ViewModels/Discover/DiscoverScreenModel.hpp"

#include <algorithm>

#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

constexpr std::string_view kDiscoverUnavailableTitle = "Unavailable";
constexpr std::string_view kDiscoverRegistryFallback = "Couldn't reach the MCP registry.";

// Text of only spaces and tabs counts as an empty field and shows the landing.
bool discoverBlank(const std::string& text) { return trimSpacesAndTabs(text).empty(); }

}  // namespace

DiscoverScreenModel::DiscoverScreenModel(Services services)
    : services_(services), serviceName_(services.skills.serviceName()) {
  // Text and tab changes may start a load, so they are handled before observers hear of them;
  // selection and view mode only need a redraw.
  appToken_ = services_.app.addObserver([this](AppModel::Property property) {
    switch (property) {
      case AppModel::Property::searchTexts:
      case AppModel::Property::discoverSource:
        keyMaybeChanged();
        changed();
        break;
      case AppModel::Property::selectedRegistryServer:
      case AppModel::Property::selectedSkillGroup:
      case AppModel::Property::viewMode:
        changed();
        break;
      default:
        break;
    }
  });
  registryToken_ = services_.registry.addObserver([this] { changed(); });
  skillsToken_ = services_.skills.addObserver([this] { changed(); });
  serversToken_ = services_.servers.addObserver([this] { changed(); });
  libraryToken_ = services_.library.addObserver([this] { changed(); });
}

DiscoverScreenModel::~DiscoverScreenModel() {
  // The delayed search and the observers below capture `this`, so all of them must be withdrawn
  // before the object goes away.
  services_.dispatcher.cancel(pendingSearch_);
  services_.app.removeObserver(appToken_);
  services_.registry.removeObserver(registryToken_);
  services_.skills.removeObserver(skillsToken_);
  services_.servers.removeObserver(serversToken_);
  services_.library.removeObserver(libraryToken_);
}

std::string DiscoverScreenModel::searchText() const {
  return services_.app.searchText(AppSection::discover);
}

void DiscoverScreenModel::appear() {
  // Forgetting the key makes the next comparison fail, so the page loads even if text and tab are
  // the same as last time.
  key_.reset();
  keyMaybeChanged();
}

void DiscoverScreenModel::keyMaybeChanged() {
  auto key = std::make_pair(searchText(), tab());
  // Notices that leave the Discover text and tab as they were do not restart the search.
  if (key_ == key) return;
  // Stored before loading, so a notice raised during load finds the key already current and does
  // not load a second time.
  key_ = std::move(key);
  load();
}

void DiscoverScreenModel::load() {
  // The search the previous text was waiting for is no longer wanted.
  services_.dispatcher.cancel(pendingSearch_);
  pendingSearch_ = {};
  // Both models are told, because after a tab change the search still in flight belongs to the
  // other tab.
  services_.registry.cancelSearch();
  services_.skills.cancelSearch();
  // The lists are about to change, so a selection made in the old ones is not carried over.
  services_.app.setSelectedRegistryServer(std::nullopt);
  services_.app.setSelectedSkillGroup(std::nullopt);
  const std::string text = searchText();
  const bool skillsTab = tab() == DiscoverSource::skills;
  if (discoverBlank(text)) {
    if (skillsTab) {
      // The landing needs no delay, and without force a fresh cache can serve it.
      services_.skills.loadFeatured(false);
    } else {
      services_.registry.loadLanding(false);
    }
    return;
  }
  // The untrimmed text: later pages are asked for with the same text, which the model compares
  // exactly.
  pendingSearch_ = services_.dispatcher.postAfter(searchDelay, [this, text, skillsTab] {
    // The task has started, so its handle is cleared and a later load or the destructor does not
    // cancel a finished one.
    pendingSearch_ = {};
    if (skillsTab) {
      services_.skills.search(text);
    } else {
      services_.registry.load(text, true);
    }
  });
}

// Content wins over status: a landing with items stays up during a refresh or after a failed one.
// For a search, an error counts only while there are no results, and an empty list still loading
// is shown as results, not as "no matches".
DiscoverScreenModel::Page DiscoverScreenModel::page() const {
  const bool blank = discoverBlank(searchText());
  if (tab() == DiscoverSource::skills) {
    const auto& skills = services_.skills;
    if (blank) {
      if (!skills.featured().empty()) return Page::landing;
      return skills.landingLoading() ? Page::landingLoading : Page::landingUnavailable;
    }
    if (skills.errorText() && skills.results().empty()) return Page::resultsUnavailable;
    if (!skills.results().empty() || skills.isLoading()) return Page::results;
    return Page::noMatches;
  }
  const auto& registry = services_.registry;
  if (blank) {
    // Either list is enough for a landing; landingSections leaves out the empty one.
    if (!registry.featured().empty() || !registry.recent().empty()) return Page::landing;
    return registry.landingLoading() ? Page::landingLoading : Page::landingUnavailable;
  }
  if (registry.errorText() && registry.results().empty()) return Page::resultsUnavailable;
  if (!registry.results().empty() || registry.isLoading()) return Page::results;
  return Page::noMatches;
}

std::string DiscoverScreenModel::unavailableTitle() const {
  // Only a failed search names its source in the title; a landing without content gets the general
  // one.
  if (page() != Page::resultsUnavailable) return std::string(kDiscoverUnavailableTitle);
  return tab() == DiscoverSource::skills ? serviceName_ + " Unavailable" : "Registry Unavailable";
}

std::string DiscoverScreenModel::unavailableDescription() const {
  const bool skillsTab = tab() == DiscoverSource::skills;
  const auto& error = skillsTab ? services_.skills.errorText() : services_.registry.errorText();
  // The model's own message comes first; the fallback covers a page that has neither content nor a
  // recorded error.
  if (error) return *error;
  return skillsTab ? services_.skills.unreachableText() : std::string(kDiscoverRegistryFallback);
}

std::string DiscoverScreenModel::loadingContext() const {
  if (tab() == DiscoverSource::skills) return "Fetching skills from " + serviceName_ + "\u2026";
  return "Fetching servers from the MCP registry\u2026";
}

std::string DiscoverScreenModel::noMatchesDescription() const {
  const std::string noun = tab() == DiscoverSource::skills ? "skills" : "servers";
  return "No " + noun + " match \u201C" + searchText() + "\u201D.";
}

// Unlike typing, this asks at once, without the search delay. Landing pages bypass the fresh
// cache, and result pages start again from the first page.
void DiscoverScreenModel::retry() {
  const bool skillsTab = tab() == DiscoverSource::skills;
  switch (page()) {
    case Page::landingLoading:
    case Page::landingUnavailable:
    case Page::landing:
      refreshLanding();
      break;
    case Page::resultsUnavailable:
    case Page::results:
    case Page::noMatches:
      if (skillsTab) {
        services_.skills.search(searchText());
      } else {
        services_.registry.load(searchText(), true);
      }
      break;
  }
}

void DiscoverScreenModel::refreshLanding() {
  if (tab() == DiscoverSource::skills) {
    services_.skills.loadFeatured(true);
  } else {
    services_.registry.loadLanding(true);
  }
}

bool DiscoverScreenModel::resultsLoading() const {
  return tab() == DiscoverSource::skills ? services_.skills.isLoading()
                                         : services_.registry.isLoading();
}

std::vector<DiscoverScreenModel::LandingSection> DiscoverScreenModel::landingSections() const {
  std::vector<LandingSection> sections;
  // Generic, because it serves both skill groups and registry servers.
  const auto ids = [](const auto& items) {
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.id);
    return result;
  };
  if (tab() == DiscoverSource::skills) {
    const auto& skills = services_.skills;
    // An empty list gets no section, so the screen draws no header without items under it.
    if (!skills.featured().empty()) {
      sections.push_back({"Popular skills", "sparkles", ids(skills.featured()),
                          skills.landingFetchedAt(), skills.landingLoading(), true});
    }
    return sections;
  }
  const auto& registry = services_.registry;
  if (!registry.featured().empty()) {
    sections.push_back({registry.featuredTitle(), "star.fill", ids(registry.featured()),
                        registry.landingFetchedAt(), registry.landingLoading(), true});
  }
  if (!registry.recent().empty()) {
    // Both registry lists come from one refresh, so its time and progress go with the featured
    // section and this one carries neither.
    sections.push_back(
        {"Recently updated", "clock.arrow.circlepath", ids(registry.recent()), {}, false, false});
  }
  return sections;
}

std::vector<std::string> DiscoverScreenModel::resultIDs() const {
  std::vector<std::string> result;
  if (tab() == DiscoverSource::skills) {
    for (const auto& group : services_.skills.results()) result.push_back(group.id);
  } else {
    for (const auto& server : services_.registry.results()) result.push_back(server.name);
  }
  return result;
}

// Matches by name, ignoring case: a registry title " Files " counts as installed if a server is
// called "files". Only the title is trimmed, not the installed name.
bool DiscoverScreenModel::isInstalled(const RegistryServer& server) const {
  const std::string title = unicodeLowercase(trimSpacesAndTabs(server.title));
  const auto& servers = services_.servers.servers();
  return std::any_of(servers.begin(), servers.end(), [&](const MCPServer& installed) {
    return unicodeLowercase(installed.name) == title;
  });
}

std::int64_t DiscoverScreenModel::installedCount(const SkillGroup& group) const {
  const auto& skills = services_.library.skills();
  // Counts listings, not installed skills, so two installed skills of the same title count once
  // and the result never exceeds the group's size. Titles must match exactly, including case.
  return std::count_if(group.skills.begin(), group.skills.end(), [&](const SkillListing& listing) {
    return std::any_of(skills.begin(), skills.end(),
                       [&](const AgentSkill& skill) { return skill.title == listing.name; });
  });
}

void DiscoverScreenModel::paginateIfLast(const std::string& id) {
  // Only the registry tab loads further pages here.
  if (tab() != DiscoverSource::mcp) return;
  const auto& results = services_.registry.results();
  // May be called for any item and repeatedly: other items are ignored, and loadMore does nothing
  // while a page is in flight or after the last one. The text goes untrimmed, as load received it.
  if (!results.empty() && results.back().name == id) services_.registry.loadMore(searchText());
}

std::optional<std::string> DiscoverScreenModel::selection() const {
  return tab() == DiscoverSource::skills ? services_.app.selectedSkillGroup()
                                         : services_.app.selectedRegistryServer();
}

void DiscoverScreenModel::select(const std::optional<std::string>& id) {
  if (tab() == DiscoverSource::skills) {
    std::optional<std::string> found;
    if (id) {
      // The id is looked up first, so one the model no longer knows clears the selection instead
      // of pointing at nothing.
      if (const auto group = services_.skills.group(*id)) found = group->id;
    }
    services_.app.setSelectedSkillGroup(found);
    return;
  }
  std::optional<std::string> found;
  if (id) {
    // Searches results, featured and recent alike, so a landing item can be selected as well as a
    // search result.
    if (const auto server = services_.registry.server(*id)) found = server->name;
  }
  services_.app.setSelectedRegistryServer(found);
}

}  // namespace varno
