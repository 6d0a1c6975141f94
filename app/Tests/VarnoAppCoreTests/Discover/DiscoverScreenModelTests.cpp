/*
 * Drives the Discover screen model through typing, tab switches, selection, paging and failures,
 * and checks the page it shows and the requests that go out. Real tab models and clients run over
 * canned replies, so what is tested is the whole path from the search text in the shared AppModel
 * to the address asked for and back to the page. A test first seeds the caches and the reply
 * table, then calls makeScreen(), then types or switches tabs. Nothing moves by itself after that:
 * pauses pass only through wait(), and results reach the models only when settle() runs the
 * dispatcher.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "Managers/Registry/RegistryCache.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/SkillsCache.hpp"
#include "Servers/ServerListFixture.hpp"
#include "ViewModels/Discover/DiscoverScreenModel.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace fs = std::filesystem;
using namespace std::chrono;

namespace varno::testing {
namespace {

using Page = DiscoverScreenModel::Page;

// Answers every request from the test's table (by a part of its address), else 200 with an
// empty list, and keeps the addresses asked for.
class DiscoverScreenHttp final : public HttpGet {
 public:
  // The lock covers both the log and the table, as requests may run off the test's thread. Entries
  // are tried in the order they were added and the first whose part occurs in the address wins, so
  // a narrower part has to be added before a wider one that also matches.
  HttpReply get(const std::string& url, const HttpRequestLimits&, std::stop_token) override {
    std::lock_guard lock(mutex_);
    urls_.push_back(url);
    for (const auto& [part, reply] : replies_) {
      if (url.find(part) != std::string::npos) return reply;
    }
    // An unlisted address is a success with nothing in it, shaped for whichever service was asked,
    // so a test lists only the replies it cares about and no request fails by accident.
    return {200, url.find("/api/search") != std::string::npos ? R"({"skills": []})"
                                                              : R"({"servers": []})"};
  }
  void reply(std::string part, HttpReply reply) {
    std::lock_guard lock(mutex_);
    replies_.emplace_back(std::move(part), std::move(reply));
  }
  // The addresses asked for that hold `part`.
  std::vector<std::string> asked(const std::string& part) const {
    // Returns copies made under the lock, in the order asked, so a caller can go on reading them
    // while further requests are logged.
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto& url : urls_) {
      if (url.find(part) != std::string::npos) result.push_back(url);
    }
    return result;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> urls_;
  std::vector<std::pair<std::string, HttpReply>> replies_;
};

// Address parts that pick out each tab's search requests. The registry's landing request is picked
// out by "updated_since" instead, which lets a test fail one and not the other.
constexpr const char* kRegistrySearch = "limit=30&search=";
constexpr const char* kSkillsSearch = "/api/search?q=";

// Builds one entry as the registry would send it, the name doubling as the npm identifier. Both
// texts go into the JSON unescaped, so a quote or a backslash in them would break the page.
std::string screenRegistryEntry(const std::string& name, const std::string& title) {
  return R"({"server": {"name": ")" + name + R"(", "title": ")" + title +
         R"(", "description": "d", "version": "1.0", "packages": [{"registryType": "npm", )"
         R"("identifier": ")" +
         name + R"("}]}})";
}

// With entries A and B and the cursor "next" this gives {"servers": [A,B], "metadata":
// {"nextCursor": "next"}}. Without a cursor the metadata is left out altogether, which marks the
// last page.
std::string screenRegistryPage(const std::vector<std::string>& entries,
                               const std::optional<std::string>& cursor = std::nullopt) {
  std::string body = R"({"servers": [)";
  for (std::size_t i = 0; i < entries.size(); ++i) body += (i ? "," : "") + entries[i];
  body += "]";
  if (cursor) body += R"(, "metadata": {"nextCursor": ")" + *cursor + R"("})";
  return body + "}";
}

RegistryServer screenServer(const std::string& name, const std::string& title) {
  RegistryServer server;
  server.id = server.name = name;
  server.title = title;
  server.version = "1.0";
  return server;
}

// The repository id is split at its first slash: "a/b" with skill "s" gives the listing id "a/b/s"
// and the halves "a" and "b". Without a slash, find() returns npos and both halves become the
// whole text, since npos + 1 wraps to 0.
SkillListing screenListing(const std::string& repoID, const std::string& skillId,
                           const std::string& name) {
  const auto slash = repoID.find('/');
  return {
      repoID + "/" + skillId, repoID.substr(0, slash), repoID.substr(slash + 1), skillId, name, 10};
}

// The screen model over real tab models whose services answer from the table above, a real
// server list and skill library in the temporary home, a fake clock and a manual dispatcher.
class DiscoverScreenModelTest : public ServerListTest {
 protected:
  // Stops short of building the tab models, so that a test can still fill caches, replies and the
  // skill library or choose a tab before makeScreen(). The skills address is set before the
  // clients are built from the endpoints.
  void SetUp() override {
    ServerListTest::SetUp();
    endpoints_.skillsSearchBaseURL = "http://skills.test";
    registryClient_ = std::make_unique<RegistryClient>("http://registry.test/v0/servers", http_,
                                                       endpoints_, [this] { return now_; });
    skillsClient_ = std::make_unique<SkillsRegistryClient>(endpoints_, http_);
    library_ = std::make_unique<AgentSkillManager>(home_, guard_);
    app_ = std::make_unique<AppModel>(defaults_);
    app_->setCurrentSection(AppSection::discover);
  }
  // The screen was built over references to the two tab models, so it has to go before them.
  void TearDown() override {
    screen_.reset();
    registry_.reset();
    skills_.reset();
  }

  // Whatever the screen should find on appearing must be in place before this call: it appears at
  // once, and the landing requests that this starts are finished and applied before returning.
  void makeScreen() {
    registry_ =
        std::make_unique<DiscoverModel>(dispatcher_, *registryClient_, [this] { return now_; });
    skills_ = std::make_unique<SkillsDiscoverModel>(
        dispatcher_, *skillsClient_, [this] { return now_; }, home_);
    screen_ = std::make_unique<DiscoverScreenModel>(DiscoverScreenModel::Services{
        *app_, *registry_, *skills_, *manager_, *library_, dispatcher_});
    screen_->appear();
    settle();
  }

  // Lets the requests under way hand their results over and applies them.
  void settle() {
    // Waiting alone is not enough: results sit in the dispatcher until runPending() applies them,
    // and applying one may start another request. The loop therefore repeats until neither tab is
    // requesting, and runs at least once so that work already queued is applied too.
    do {
      registry_->waitForRequests();
      skills_->waitForRequests();
      dispatcher_.runPending();
    } while (registry_->isRequesting() || skills_->isRequesting());
  }
  // Moves the dispatcher's time, which the typing delay runs on. now_, the clock by which the
  // models judge the age of a cache, stays where it is.
  void wait(milliseconds span) {
    dispatcher_.advance(span);
    settle();
  }
  // Replaces the whole search text, so typing "we" after "w" is passed as "we", not as "e". It
  // goes through the AppModel, and the screen has to notice the change.
  void type(const std::string& text) { app_->setSearchText(text); }
  // Landings fresh in both caches, so neither tab asks its service for one.
  void freshLandings() {
    // Both caches carry now_ as the time of fetching, so their age is zero by the models' own
    // clock.
    RegistryCache::save({{screenServer("a/one", "One")}, {}, now_, std::nullopt});
    fs::create_directories(home_ / ".agent");
    SkillsCache::save({{SkillGroup{"a/b", "a", "b", {screenListing("a/b", "s", "S")}}}, now_},
                      home_);
  }

  // The title is read from the header comment and need not match the file name, which lets a test
  // tell the two apart.
  void writeSkill(const std::string& file, const std::string& title) {
    writeFile(home_ / ".agent/skills" / file,
              "<!--\ntitle: " + title + "\nactive: true\n-->\nBody.\n");
  }

  // Members are destroyed in reverse order, so the models go before the clients, and the clients
  // before the HTTP table and the endpoints they were built with. Keep a new member below whatever
  // it refers to.
  Endpoints endpoints_;
  DiscoverScreenHttp http_;
  system_clock::time_point now_ = sys_days{year{2026} / 6 / 1} + hours(12);
  std::unique_ptr<RegistryClient> registryClient_;
  std::unique_ptr<SkillsRegistryClient> skillsClient_;
  std::unique_ptr<AgentSkillManager> library_;
  std::unique_ptr<AppModel> app_;
  std::unique_ptr<DiscoverModel> registry_;
  std::unique_ptr<SkillsDiscoverModel> skills_;
  std::unique_ptr<DiscoverScreenModel> screen_;
};

// One tab and the address part by which its searches are recognised, so both tabs are held to the
// same rules.
struct ScreenTabCase {
  DiscoverSource tab;
  const char* search;
};

class DiscoverScreenTabTest : public DiscoverScreenModelTest,
                              public ::testing::WithParamInterface<ScreenTabCase> {};

TEST_P(DiscoverScreenTabTest, SpacesOnlyShowTheLandingAndSearchNothing) {
  freshLandings();
  app_->setDiscoverSource(GetParam().tab);
  makeScreen();
  type("   \t ");
  // Two seconds is far beyond the 350 ms typing delay, so the empty list means that no search is
  // coming, not that it is merely late.
  wait(seconds(2));
  EXPECT_THAT(http_.asked(GetParam().search), IsEmpty());
  EXPECT_EQ(screen_->page(), Page::landing);
}

// Each keystroke starts the delay again. The last one comes at 200 ms, so nothing may be asked up
// to 549 ms and the only search goes out at 550 ms. Had the first keystroke's delay kept running,
// a search would have gone out at 350 ms.
TEST_P(DiscoverScreenTabTest, TypingSearchesOnceForTheWholeTextAfterTheLastKeystroke) {
  freshLandings();
  app_->setDiscoverSource(GetParam().tab);
  makeScreen();
  type("w");
  wait(milliseconds(100));
  type("we");
  wait(milliseconds(100));
  type("wea");
  wait(milliseconds(349));
  EXPECT_THAT(http_.asked(GetParam().search), IsEmpty());
  wait(milliseconds(1));
  const auto searches = http_.asked(GetParam().search);
  ASSERT_EQ(searches.size(), 1u);
  // The search text is the last part of both services' addresses, so this also rules out a search
  // for "w" or "we".
  EXPECT_TRUE(searches[0].ends_with("=wea")) << searches[0];
}

INSTANTIATE_TEST_SUITE_P(Tabs, DiscoverScreenTabTest,
                         ::testing::Values(ScreenTabCase{DiscoverSource::mcp, kRegistrySearch},
                                           ScreenTabCase{DiscoverSource::skills, kSkillsSearch}),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so they are plain words.
                           return info.param.tab == DiscoverSource::mcp ? "registry" : "skills";
                         });

TEST_F(DiscoverScreenModelTest, ATabSwitchClearsBothSelectionsAndSearchesTheOtherTab) {
  freshLandings();
  http_.reply(kRegistrySearch, {200, screenRegistryPage({screenRegistryEntry("a/pdf", "Pdf")})});
  makeScreen();
  type("pdf");
  wait(milliseconds(350));
  ASSERT_EQ(http_.asked(kRegistrySearch).size(), 1u);
  screen_->select("a/pdf");
  // Set directly on the AppModel, because screen_->select() would refuse an id that no listing
  // holds. This gives the switch a selection on each tab to clear.
  app_->setSelectedSkillGroup("x/y");
  ASSERT_EQ(app_->selectedRegistryServer(), "a/pdf");

  // The selections are gone at once, before any time passes, while the search for the unchanged
  // text "pdf" waits out a full delay of its own. Coming back later searches the registry a second
  // time.
  app_->setDiscoverSource(DiscoverSource::skills);
  EXPECT_EQ(app_->selectedRegistryServer(), std::nullopt);
  EXPECT_EQ(app_->selectedSkillGroup(), std::nullopt);
  wait(milliseconds(349));
  EXPECT_THAT(http_.asked(kSkillsSearch), IsEmpty());
  wait(milliseconds(1));
  EXPECT_EQ(http_.asked(kSkillsSearch).size(), 1u);

  app_->setDiscoverSource(DiscoverSource::mcp);
  wait(milliseconds(350));
  EXPECT_EQ(http_.asked(kRegistrySearch).size(), 2u);
}

TEST_F(DiscoverScreenModelTest, SelectingKeepsOnlyIdsTheTabHolds) {
  http_.reply(kRegistrySearch, {200, screenRegistryPage({screenRegistryEntry("a/pdf", "Pdf")})});
  makeScreen();
  type("pdf");
  wait(milliseconds(350));
  screen_->select("a/pdf");
  EXPECT_EQ(screen_->selection(), "a/pdf");
  // An unknown id does not leave the earlier selection standing: it clears it.
  screen_->select("a/unknown");
  EXPECT_EQ(screen_->selection(), std::nullopt);
}

// Spaces around the title and its case are ignored, but the spaces inside count: "Weather  Tools"
// with two spaces is another name than "weather tools". A part of the name such as "Weather" is no
// match either.
TEST_F(DiscoverScreenModelTest, RegistryEntriesCountAsInstalledByTrimmedTitleIgnoringCase) {
  writeConfig(R"({"mcpServers": {"weather tools": {"command": "npx", "args": []}}})");
  manager_->loadServers();
  makeScreen();
  struct Case {
    const char* title;
    bool installed;
  };
  for (const auto& [title, installed] :
       {Case{" Weather Tools\t", true}, Case{"WEATHER TOOLS", true}, Case{"Weather", false},
        Case{"Weather  Tools", false}}) {
    EXPECT_EQ(screen_->isInstalled(screenServer("a/w", title)), installed) << title;
  }
}

// Here case matters, unlike for registry entries. "Pdf Tools" differs from the library's "pdf
// tools", "Csv Helper" is equal, and "Zip" is not there, so one of the three counts.
TEST_F(DiscoverScreenModelTest, AGroupCountsOnlyListingsNamedExactlyLikeALibrarySkill) {
  writeSkill("pdf-tools.md", "pdf tools");
  writeSkill("csv.md", "Csv Helper");
  library_->loadSkills();
  makeScreen();
  const SkillGroup group{
      "a/b",
      "a",
      "b",
      {screenListing("a/b", "pdf", "Pdf Tools"), screenListing("a/b", "csv", "Csv Helper"),
       screenListing("a/b", "zip", "Zip")}};
  EXPECT_EQ(screen_->installedCount(group), 1);
}

TEST_F(DiscoverScreenModelTest, AFailingNextPageKeepsTheListAndShowsNoError) {
  // This has to come before the search reply: an address that holds both parts then gets the 500
  // instead of the first page over again.
  http_.reply("cursor=next", {500, "down"});
  http_.reply(kRegistrySearch, {200, screenRegistryPage({screenRegistryEntry("a/one", "One"),
                                                         screenRegistryEntry("a/two", "Two")},
                                                        "next")});
  makeScreen();
  type("tools");
  wait(milliseconds(350));
  ASSERT_EQ(screen_->resultIDs(), (std::vector<std::string>{"a/one", "a/two"}));

  // Only the last id of the list asks for more. The first one passes without a request, and the
  // second asks exactly once.
  screen_->paginateIfLast("a/one");
  settle();
  EXPECT_THAT(http_.asked("cursor=next"), IsEmpty());
  screen_->paginateIfLast("a/two");
  settle();
  EXPECT_EQ(http_.asked("cursor=next").size(), 1u);
  EXPECT_EQ(screen_->page(), Page::results);
  EXPECT_EQ(screen_->resultIDs(), (std::vector<std::string>{"a/one", "a/two"}));
}

// The registry model still holds the landing's error when the text comes back. No time passes
// after the second "pdf", so the results shown are those of the earlier search, and that error
// must not cover them.
TEST_F(DiscoverScreenModelTest, EarlierResultsShowOverALandingFailure) {
  http_.reply("updated_since", {500, "down"});
  http_.reply(kRegistrySearch, {200, screenRegistryPage({screenRegistryEntry("a/pdf", "Pdf")})});
  makeScreen();
  type("pdf");
  wait(milliseconds(350));
  type("");
  settle();
  ASSERT_TRUE(registry_->errorText().has_value());
  ASSERT_EQ(screen_->page(), Page::landingUnavailable);
  type("pdf");
  EXPECT_EQ(screen_->page(), Page::results);
  EXPECT_EQ(screen_->resultIDs(), std::vector<std::string>{"a/pdf"});
}

TEST_F(DiscoverScreenModelTest, FailuresAndEmptyResultsShowTheirPages) {
  http_.reply(kRegistrySearch, {500, "down"});
  http_.reply("updated_since", {500, "down"});
  http_.reply(kSkillsSearch, {503, "down"});
  makeScreen();
  EXPECT_EQ(screen_->page(), Page::landingUnavailable);
  EXPECT_EQ(screen_->unavailableTitle(), "Unavailable");
  EXPECT_EQ(screen_->unavailableDescription(), "Couldn't reach the registry.");

  type("pdf");
  wait(milliseconds(350));
  EXPECT_EQ(screen_->page(), Page::resultsUnavailable);
  EXPECT_EQ(screen_->unavailableTitle(), "Registry Unavailable");

  app_->setDiscoverSource(DiscoverSource::skills);
  wait(milliseconds(350));
  EXPECT_EQ(screen_->page(), Page::resultsUnavailable);
  EXPECT_EQ(screen_->unavailableTitle(), "skills.test Unavailable");
  EXPECT_EQ(screen_->unavailableDescription(), "skills.test returned HTTP 503.");
  EXPECT_EQ(screen_->loadingContext(), "Fetching skills from skills.test\u2026");
}

// The default replies are empty lists, so the search succeeds and finds nothing. The message
// quotes the text with its outer spaces, just as it was typed, and names servers or skills
// according to the tab.
TEST_F(DiscoverScreenModelTest, ASearchWithoutResultsSaysWhatWasTyped) {
  makeScreen();
  type(" pdf ");
  wait(milliseconds(350));
  EXPECT_EQ(screen_->page(), Page::noMatches);
  EXPECT_EQ(screen_->noMatchesDescription(), "No servers match \u201C pdf \u201D.");
  app_->setDiscoverSource(DiscoverSource::skills);
  wait(milliseconds(350));
  EXPECT_EQ(screen_->noMatchesDescription(), "No skills match \u201C pdf \u201D.");
}

TEST_F(DiscoverScreenModelTest, OnlyTheFeaturedLandingSectionCanRefresh) {
  // Two hours back is still recent enough to be shown without a request, and it differs from now_,
  // so the section must be passing on the cache's own time.
  const auto fetchedAt = now_ - hours(2);
  RegistryCache::save(
      {{screenServer("a/one", "One")}, {screenServer("b/two", "Two")}, fetchedAt, "Staff picks"});
  makeScreen();
  ASSERT_EQ(screen_->page(), Page::landing);
  const auto sections = screen_->landingSections();
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].title, "Staff picks");
  EXPECT_EQ(sections[0].symbol, "star.fill");
  EXPECT_THAT(sections[0].ids, ElementsAre("a/one"));
  EXPECT_TRUE(sections[0].refreshable);
  EXPECT_EQ(sections[0].fetchedAt, fetchedAt);
  EXPECT_EQ(sections[1].title, "Recently updated");
  EXPECT_EQ(sections[1].symbol, "clock.arrow.circlepath");
  EXPECT_FALSE(sections[1].refreshable);
  // The cache keeps one time for both lists, but only the refreshable section reports it.
  EXPECT_EQ(sections[1].fetchedAt, std::nullopt);
  EXPECT_THAT(http_.asked("updated_since"), IsEmpty());

  // An explicit retry asks the service even though the cached landing was good enough to show.
  screen_->retry();
  settle();
  EXPECT_EQ(http_.asked("updated_since").size(), 1u);
}

TEST_F(DiscoverScreenModelTest, TheSkillsLandingShowsThePopularGroups) {
  fs::create_directories(home_ / ".agent");
  SkillsCache::save({{SkillGroup{"a/b", "a", "b", {screenListing("a/b", "s", "S")}}}, now_}, home_);
  app_->setDiscoverSource(DiscoverSource::skills);
  makeScreen();
  ASSERT_EQ(screen_->page(), Page::landing);
  const auto sections = screen_->landingSections();
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].title, "Popular skills");
  EXPECT_EQ(sections[0].symbol, "sparkles");
  // The ids are those of the groups, "a/b", not those of the listings in them, which would read
  // "a/b/s".
  EXPECT_THAT(sections[0].ids, ElementsAre("a/b"));
  EXPECT_THAT(http_.asked(kSkillsSearch), IsEmpty());
}

}  // namespace
}  // namespace varno::testing
