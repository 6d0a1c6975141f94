/*
 * Drives the discover model against a loopback registry, from the cached landing page through
 * refreshes to paged searches. Requests run on worker threads and hand their results to a manual
 * dispatcher, so nothing reaches the model's lists until a test runs that dispatcher, mostly
 * through settle(). Tests fill the answer tables first, then call the model, settle, and compare
 * its lists, texts and cache with the queries the registry saw. A gate holds chosen answers back
 * where the order of arrival matters. Time is a field the tests move by hand.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "Discover/DiscoverFixture.hpp"
#include "Managers/Network/CurlHttpGet.hpp"
#include "Managers/Registry/RegistryCache.hpp"
#include "Managers/Support/AppLog.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "ViewModels/Discover/DiscoverModel.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

namespace fs = std::filesystem;
using namespace std::chrono;

namespace varno::testing {
namespace {

using Reply = LoopbackServer::Reply;
constexpr const char* kDiscoverServersPath = "/v0/servers";
constexpr const char* kDiscoverManifestPath = "/featured.json";

// One registry entry of the list reply; `latest` nullopt leaves the flag out.
std::string discoverEntry(const std::string& name, const std::string& title = "T",
                          std::optional<bool> latest = std::nullopt,
                          const std::string& version = "1.0") {
  // The flag carries its own trailing comma, so leaving it out still gives valid JSON before
  // updatedAt.
  const std::string flag =
      latest ? (*latest ? R"("isLatest": true, )" : R"("isLatest": false, )") : std::string();
  return R"({"server": {"name": ")" + name + R"(", "title": ")" + title +
         R"(", "description": "d", "version": ")" + version +
         R"(", "packages": [{"registryType": "npm", "identifier": ")" + name +
         R"("}]}, "_meta": {"io.modelcontextprotocol.registry/official": {)" + flag +
         R"("updatedAt": "2026-05-20T00:00:00Z"}}})";
}

// The JSON is joined by hand without escaping, so names, titles and cursors must not contain
// quotes or backslashes. Without a cursor the metadata is left out, which marks the last page.
std::string discoverList(const std::vector<std::string>& entries,
                         const std::optional<std::string>& cursor = std::nullopt) {
  std::string body = R"({"servers": [)";
  for (std::size_t i = 0; i < entries.size(); ++i) body += (i ? "," : "") + entries[i];
  body += "]";
  if (cursor) body += R"(, "metadata": {"nextCursor": ")" + *cursor + R"("})";
  return body + "}";
}

// The title, version and author differ from what discoverEntry() gives by default, so a cached
// server can be told from an answered one.
RegistryServer discoverCached(const std::string& name, const std::string& title = "Cached") {
  RegistryServer server;
  server.id = name;
  server.name = name;
  server.title = title;
  server.description = "d";
  server.version = "0.9";
  server.author = "Someone";
  return server;
}

std::vector<std::string> discoverNames(const std::vector<RegistryServer>& servers) {
  std::vector<std::string> result;
  for (const auto& server : servers) result.push_back(server.name);
  return result;
}

// A registry stand-in on loopback that answers the three kinds of list requests the model makes
// (exact lookups, recently updated, search pages) from tables the test fills, and a featured
// manifest when the test gives one. Each test has a model over a fake clock and a manual
// dispatcher; the landing cache lands in the temporary home's data folder.
class DiscoverModelTest : public TemporaryHomeTest {
 protected:
  DiscoverModelTest() {
    // One request per connection, so idle connections never hold the stand-in's threads.
    registry_.server().set_keep_alive_max_count(1);
    registry_.reply(kDiscoverServersPath, [this](const LoopbackServer::Request& request) {
      return answer(request.query);
    });
    // The endpoints must be filled in before makeModel() builds the client from them. A test that
    // changes endpoints_ later calls makeModel() again for the same reason.
    endpoints_.featuredManifestURL = registry_.url(kDiscoverManifestPath);
    endpoints_.featuredServers = {"a/one", "b/two"};
    makeModel();
  }
  // This body runs before the members are destroyed. A handler still held at the gate would
  // otherwise keep its server thread for up to 30 seconds.
  ~DiscoverModelTest() override { gate_.open(); }

  // The old model goes first because it was given the old client, which the next line replaces.
  // The clocks read now_ at each call, so moving now_ also moves the time of a model that already
  // exists.
  void makeModel() {
    model_.reset();
    client_ = std::make_unique<RegistryClient>(registry_.url(kDiscoverServersPath), http_,
                                               endpoints_, [this] { return now_; });
    model_ = std::make_unique<DiscoverModel>(dispatcher_, *client_, [this] { return now_; });
  }

  // Runs on the server's threads. A lookup is counted before it waits at the gate, so held lookups
  // count as in flight. The mutex is released during that wait; otherwise one held lookup would
  // block the other handlers and the test's own table changes.
  Reply answer(const std::string& query) {
    const bool lookup = query.ends_with("&version=latest&limit=20");
    if (lookup) {
      std::lock_guard lock(mutex_);
      ++lookupsInFlight_;
      maxLookupsInFlight_ = std::max(maxLookupsInFlight_, lookupsInFlight_);
    }
    if (lookup) gate_.pass();
    std::lock_guard lock(mutex_);
    if (lookup) --lookupsInFlight_;
    if (failing_) return Reply{500, "down"};
    if (lookup) {
      // The name lies between a prefix of seven characters and the first ampersand. For a/one the
      // ampersand is at index 12, and 12 − 7 = 5 characters are taken.
      const std::string name = query.substr(7, query.find('&') - 7);
      const auto found = exact_.find(name);
      // A name that was not published gets a successful answer with an empty list, so it counts as
      // not found rather than as a failed request.
      return Reply{200,
                   discoverList(found == exact_.end() ? std::vector<std::string>{}
                                                      : std::vector<std::string>{found->second})};
    }
    if (query.starts_with("updated_since=")) return recent_;
    // Search pages match on the whole query, so a wrong limit, search text or cursor ends in a 404
    // instead of passing unnoticed.
    const auto page = pages_.find(query);
    return page == pages_.end() ? Reply{404, "no such page"} : page->second;
  }

  void publish(const std::string& name, const std::string& title = "T") {
    std::lock_guard lock(mutex_);
    exact_[name] = discoverEntry(name, title);
  }
  void recentAre(const std::vector<std::string>& entries) {
    std::lock_guard lock(mutex_);
    recent_ = Reply{200, discoverList(entries)};
  }
  // The key is the full query including any cursor. A second call for the same query replaces the
  // reply, which is how a test lets a retry succeed.
  void page(const std::string& query, Reply reply) {
    std::lock_guard lock(mutex_);
    pages_[query] = std::move(reply);
  }
  // Stays in force for the rest of the test and covers lookups, recent entries and search pages
  // alike. The manifest has its own reply and is not affected.
  void fail() {
    std::lock_guard lock(mutex_);
    failing_ = true;
  }

  // Runs every request and every hand-over to its end.
  void settle() {
    // One round is not enough: a finished request queues a hand-over, and running that may start
    // the next request. The loop ends when neither is left. The gate must be open by then, or held
    // handlers stall it.
    while (model_->isRequesting() || dispatcher_.pendingCount() > 0) {
      model_->waitForRequests();
      dispatcher_.runPending();
    }
  }

  // Picks out lookups by their limit of 20; the recent query ends in 100 and search pages start
  // with 30. The order is that of arrival, which parallel requests do not fix, so tests mostly
  // compare without order.
  std::vector<std::string> lookups() {
    std::vector<std::string> result;
    for (const auto& query : registry_.queries(kDiscoverServersPath)) {
      if (query.ends_with("&limit=20")) result.push_back(query.substr(7, query.find('&') - 7));
    }
    return result;
  }
  std::size_t requestCount() { return registry_.requests().size(); }

  fs::path cacheFile() const { return home_ / ".local/share/Varno/registry-landing.json"; }
  // Without a title the model falls back to "Featured". Lists given here replace the earlier cache
  // file.
  void writeCache(system_clock::time_point fetchedAt, std::vector<RegistryServer> featured,
                  std::vector<RegistryServer> recent,
                  std::optional<std::string> title = std::nullopt) {
    RegistryCache::save({std::move(featured), std::move(recent), fetchedAt, std::move(title)});
  }

  // Guards the answer tables, the failure flag and the lookup counters, which the test and the
  // server's threads share.
  std::mutex mutex_;
  std::map<std::string, std::string> exact_;
  Reply recent_{200, discoverList({})};
  std::map<std::string, Reply> pages_;
  bool failing_ = false;
  std::size_t lookupsInFlight_ = 0;
  std::size_t maxLookupsInFlight_ = 0;
  // Declared before registry_, so it is destroyed after the server whose handlers wait on it.
  AnswerGate gate_;

  LoopbackServer registry_;
  CurlHttpGet http_;
  Endpoints endpoints_;
  system_clock::time_point now_ = sys_days{year{2026} / 6 / 1} + hours(12);
  ManualDispatcher dispatcher_;
  std::unique_ptr<RegistryClient> client_;
  // Declared last and so destroyed first, before the client and the dispatcher it was given.
  std::unique_ptr<DiscoverModel> model_;
};

// Entries that are not strings are skipped, while a value that is not an array, or no value, gives
// an empty list.
TEST(FeaturedServersEndpoint, ReadsTheNamesOfTheFileOnly) {
  TemporaryHome home;
  const auto file = home.root() / "endpoints.json";
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {R"({"featuredServers": ["a/one", 7, "b/two"]})", {"a/one", "b/two"}},
      {R"({"featuredServers": "a/one"})", {}},
      {R"({})", {}},
  };
  for (const auto& [text, expected] : cases) {
    // The temporary stream closes at the end of this statement, so load() reads the complete text.
    std::ofstream(file) << text;
    EXPECT_EQ(Endpoints::load(file).featuredServers, expected) << text;
  }
  const auto shipped = Endpoints::load(fs::path(VARNO_SOURCE_DIR) / "app/Resources/endpoints.json");
  EXPECT_EQ(shipped.featuredServers.size(), 9u);
  // A set as large as the list proves that no shipped name occurs twice. Changing the shipped list
  // means changing this count too.
  EXPECT_EQ(
      std::set<std::string>(shipped.featuredServers.begin(), shipped.featuredServers.end()).size(),
      9u);
}

TEST_F(DiscoverModelTest, CacheAgeDecidesBetweenShowingItAndAskingTheRegistry) {
  publish("a/one", "One");
  // A day is the limit, and reaching it exactly is already stale: 86399 seconds is fresh, 86400 is
  // not. The negative age is a fetch date one hour ahead of the clock, which counts as fresh.
  const std::vector<std::pair<seconds, bool>> cases{
      {seconds(-3600), true}, {seconds(86399), true}, {seconds(86400), false}};
  for (const auto& [age, fresh] : cases) {
    makeModel();
    const auto requestsBefore = requestCount();
    writeCache(now_ - age, {discoverCached("c/old")}, {discoverCached("c/recent")});
    model_->loadLanding(false);
    // Fresh or stale, the cached page shows at once, under the default heading.
    EXPECT_THAT(discoverNames(model_->featured()), ElementsAre("c/old")) << age.count();
    EXPECT_THAT(discoverNames(model_->recent()), ElementsAre("c/recent"));
    EXPECT_EQ(model_->featuredTitle(), "Featured");
    EXPECT_EQ(model_->landingFetchedAt(), now_ - age);
    EXPECT_EQ(model_->landingLoading(), !fresh);
    settle();
    if (fresh) {
      EXPECT_EQ(requestCount(), requestsBefore) << age.count();
      EXPECT_THAT(discoverNames(model_->featured()), ElementsAre("c/old"));
    } else {
      EXPECT_GT(requestCount(), requestsBefore) << age.count();
      // The built-in b/two is looked up as well, but it was not published, so a/one stands alone.
      EXPECT_THAT(discoverNames(model_->featured()), ElementsAre("a/one"));
      EXPECT_EQ(model_->landingFetchedAt(), now_);
      EXPECT_FALSE(model_->landingLoading());
    }
  }
}

TEST_F(DiscoverModelTest, RefreshFillsBothListsAndTheCache) {
  publish("a/one", "One");
  publish("b/two", "Two");
  // Two entries of one name must end up as a single row in the recent list.
  recentAre({discoverEntry("r/new"), discoverEntry("r/new", "T", true, "2.0")});
  model_->loadLanding(false);
  EXPECT_TRUE(model_->landingLoading());
  settle();
  EXPECT_THAT(discoverNames(model_->featured()), ElementsAre("a/one", "b/two"));
  EXPECT_THAT(discoverNames(model_->recent()), ElementsAre("r/new"));
  EXPECT_EQ(model_->featuredTitle(), "Featured");
  EXPECT_EQ(model_->landingFetchedAt(), now_);
  EXPECT_EQ(model_->errorText(), std::nullopt);
  EXPECT_THAT(lookups(), UnorderedElementsAre("a/one", "b/two"));
  const auto queries = registry_.queries(kDiscoverServersPath);
  // The window starts 90 days before the fake clock: from noon on 1 June back to noon on 3 March.
  EXPECT_EQ(std::count(queries.begin(), queries.end(),
                       "updated_since=2026-03-03T12:00:00Z&version=latest&limit=100"),
            1);

  const auto cache = RegistryCache::load();
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->featured, model_->featured());
  EXPECT_EQ(cache->recent, model_->recent());
  EXPECT_EQ(cache->fetchedAt, now_);
  EXPECT_EQ(cache->featuredTitle, "Featured");

  // A new model on the next start shows it without a request.
  const auto requestsBefore = requestCount();
  // One hour is well inside the day for which the cache counts as fresh, so the new model has no
  // reason to ask.
  now_ += hours(1);
  makeModel();
  model_->loadLanding(false);
  settle();
  EXPECT_EQ(requestCount(), requestsBefore);
  EXPECT_THAT(discoverNames(model_->featured()), ElementsAre("a/one", "b/two"));
}

TEST_F(DiscoverModelTest, ForcedRefreshAsksDespiteAFreshCacheAndRunsOnceAtATime) {
  publish("a/one", "One");
  // At 60 seconds old this cache would satisfy an unforced load, so the lookups below come from
  // forcing alone.
  writeCache(now_ - seconds(60), {discoverCached("c/old")}, {}, "Picks");
  // With nothing shown, the cache shows first.
  model_->loadLanding(true);
  EXPECT_THAT(discoverNames(model_->featured()), ElementsAre("c/old"));
  EXPECT_EQ(model_->featuredTitle(), "Picks");
  EXPECT_TRUE(model_->landingLoading());
  // A second call while the first runs starts nothing.
  model_->loadLanding(true);
  settle();
  EXPECT_THAT(lookups(), UnorderedElementsAre("a/one", "b/two"));
  EXPECT_THAT(discoverNames(model_->featured()), ElementsAre("a/one"));
  EXPECT_EQ(model_->featuredTitle(), "Featured");

  // With lists shown, a forced refresh asks again.
  model_->loadLanding(true);
  settle();
  EXPECT_THAT(lookups(), UnorderedElementsAre("a/one", "b/two", "a/one", "b/two"));
}

TEST_F(DiscoverModelTest, ManifestNamesAndTitleChooseTheFeaturedLookups) {
  publish("a/one", "One");
  publish("b/two", "Two");
  publish("m/three", "Three");
  struct Case {
    std::optional<std::string> manifest;
    std::vector<std::string> expected;
    std::string title;
  };
  // Title and names fall back separately: an empty name list keeps the manifest's title, and an
  // absent title keeps its names. A title of the wrong type discards the whole manifest, names
  // included. A name the registry does not know drops out without disturbing the order of the
  // rest.
  const std::vector<Case> cases{
      {R"({"title": "Editors' picks", "servers": ["m/three", "x/missing", "a/one"]})",
       {"m/three", "a/one"},
       "Editors' picks"},
      {R"({"title": "Editors' picks", "servers": []})", {"a/one", "b/two"}, "Editors' picks"},
      {R"({"servers": ["m/three"]})", {"m/three"}, "Featured"},
      {R"({"title": 3, "servers": ["m/three"]})", {"a/one", "b/two"}, "Featured"},
      {std::nullopt, {"a/one", "b/two"}, "Featured"},
  };
  for (const auto& [manifest, expected, title] : cases) {
    registry_.reply(kDiscoverManifestPath, manifest ? Reply{200, *manifest} : Reply{404, "gone"});
    makeModel();
    // Forced, because the case before has just saved a fresh cache that would otherwise be shown
    // without a request.
    model_->loadLanding(true);
    settle();
    EXPECT_THAT(discoverNames(model_->featured()), ::testing::ElementsAreArray(expected))
        << manifest.value_or("none");
    EXPECT_EQ(model_->featuredTitle(), title) << manifest.value_or("none");
  }
}

TEST_F(DiscoverModelTest, NoManifestAndNoBuiltInNamesMakesNoLookups) {
  // With no names from either source the featured list stays empty, which is no error, and the
  // recent list is still fetched.
  endpoints_.featuredServers.clear();
  makeModel();
  recentAre({discoverEntry("r/new")});
  model_->loadLanding(false);
  settle();
  EXPECT_THAT(lookups(), IsEmpty());
  EXPECT_THAT(model_->featured(), IsEmpty());
  EXPECT_THAT(discoverNames(model_->recent()), ElementsAre("r/new"));
  EXPECT_EQ(model_->errorText(), std::nullopt);
}

TEST_F(DiscoverModelTest, NeverMoreThanSixLookupsAtOnceAndResultsKeepNameOrder) {
  endpoints_.featuredServers = {"n/1", "n/2", "n/3", "n/4", "n/5", "n/6", "n/7", "n/8", "n/9"};
  for (const auto& name : endpoints_.featuredServers) publish(name);
  makeModel();
  gate_.close();
  model_->loadLanding(false);
  // The dispatcher has to run while waiting, since the hand-overs drive the model on. With the
  // gate closed no lookup can finish, so the count stops at the limit.
  ASSERT_TRUE(dispatchUntil(dispatcher_, [&] { return lookups().size() == 6; }));
  EXPECT_THAT(lookups(), UnorderedElementsAre("n/1", "n/2", "n/3", "n/4", "n/5", "n/6"));

  // Each answer lets the next name start, never one more.
  for (std::size_t started = 7; started <= 9; ++started) {
    // One permit frees one held handler, whichever wakes first, so answers may arrive out of name
    // order. The final check shows that the list keeps the order of the names all the same.
    gate_.allow(1);
    ASSERT_TRUE(dispatchUntil(dispatcher_, [&] { return lookups().size() == started; }));
  }
  gate_.open();
  settle();
  std::lock_guard lock(mutex_);
  // The peak is counted inside the handlers, so it also catches a brief excess that polling the
  // number of lookups could miss.
  EXPECT_EQ(maxLookupsInFlight_, 6u);
  EXPECT_THAT(discoverNames(model_->featured()),
              ElementsAre("n/1", "n/2", "n/3", "n/4", "n/5", "n/6", "n/7", "n/8", "n/9"));
}

TEST_F(DiscoverModelTest, RefreshThatBringsNothingLeavesListsDateAndFileAlone) {
  // Stale lists shown: they stay, still dated as before, and the file is not touched.
  writeCache(now_ - days(3), {discoverCached("c/old")}, {discoverCached("c/recent")});
  const std::string before = readFile(cacheFile());
  fail();
  model_->loadLanding(false);
  settle();
  EXPECT_THAT(discoverNames(model_->featured()), ElementsAre("c/old"));
  EXPECT_THAT(discoverNames(model_->recent()), ElementsAre("c/recent"));
  // Keeping the old date means the lists still count as stale, so the next load asks again.
  EXPECT_EQ(model_->landingFetchedAt(), now_ - days(3));
  EXPECT_EQ(readFile(cacheFile()), before);
  EXPECT_EQ(model_->errorText(), std::nullopt);
  EXPECT_FALSE(model_->landingLoading());

  // Nothing shown and a cache of two empty lists: still no message.
  writeCache(now_ - days(3), {}, {});
  makeModel();
  model_->loadLanding(false);
  settle();
  EXPECT_EQ(model_->errorText(), std::nullopt);

  // Nothing shown and no cache (or one that does not decode): the registry is unreachable.
  for (const std::string text : {"", "{\"featured\": [], \"recent\": []}"}) {
    // The registry still fails from the first part on. The second text has both lists but no fetch
    // date, so it does not decode and counts as no cache, unlike the two empty lists above, which
    // decode and give no message.
    fs::remove(cacheFile());
    if (!text.empty()) std::ofstream(cacheFile()) << text;
    makeModel();
    model_->loadLanding(false);
    settle();
    EXPECT_EQ(model_->errorText(), "Couldn't reach the registry.") << text;
    EXPECT_FALSE(model_->landingLoading());
    EXPECT_EQ(model_->landingFetchedAt(), std::nullopt);
  }
}

TEST_F(DiscoverModelTest, HalfAnAnswerReplacesOnlyItsOwnList) {
  writeCache(now_ - days(3), {discoverCached("c/old")}, {discoverCached("c/recent")}, "Picks");
  publish("a/one", "One");
  {
    // The lock must end with this block, because answer() takes the same mutex while settle()
    // waits for it.
    std::lock_guard lock(mutex_);
    recent_ = Reply{500, "down"};
  }
  model_->loadLanding(false);
  settle();
  EXPECT_THAT(discoverNames(model_->featured()), ElementsAre("a/one"));
  EXPECT_THAT(discoverNames(model_->recent()), ElementsAre("c/recent"));
  EXPECT_EQ(model_->featuredTitle(), "Featured");
  // One answered list is enough to move the date, and the cache is saved with the old recent
  // entries under the new date.
  EXPECT_EQ(model_->landingFetchedAt(), now_);
  const auto cache = RegistryCache::load();
  ASSERT_TRUE(cache);
  EXPECT_THAT(discoverNames(cache->recent), ElementsAre("c/recent"));
  EXPECT_EQ(cache->fetchedAt, now_);
}

TEST_F(DiscoverModelTest, SearchPagesByCursorWithOneEntryPerName) {
  // For x/w the entry flagged as latest wins but keeps the place of the first one, so version 2
  // leads the list. No z/w entry is flagged, so the first stays.
  page("limit=30&search=weather",
       Reply{200, discoverList(
                      {discoverEntry("x/w", "old", false, "1"), discoverEntry("y/w"),
                       discoverEntry("x/w", "new", true, "2"), discoverEntry("z/w", "first", false),
                       discoverEntry("z/w", "second", false), discoverEntry("z/w", "third", false)},
                      "c1")});
  page("limit=30&search=weather&cursor=c1",
       Reply{200, discoverList({discoverEntry("y/w", "again"), discoverEntry("v/w")})});
  // The request carries the trimmed text, while loadMore() compares with the query exactly as
  // given here, leading space included.
  model_->load(" weather", true);
  EXPECT_TRUE(model_->isLoading());
  settle();
  EXPECT_FALSE(model_->isLoading());
  ASSERT_THAT(discoverNames(model_->results()), ElementsAre("x/w", "y/w", "z/w"));
  EXPECT_EQ(model_->results()[0].version, "2");
  EXPECT_EQ(model_->results()[2].title, "first");

  // Near misses of the active query ask nothing, and neither does a call while a page loads.
  for (const std::string other : {"weather", " Weather", " weather "}) {
    model_->loadMore(other);
    EXPECT_FALSE(model_->isLoading()) << other;
  }
  model_->loadMore(" weather");
  model_->loadMore(" weather");
  settle();
  EXPECT_THAT(discoverNames(model_->results()), ElementsAre("x/w", "y/w", "z/w", "v/w"));
  // The second page repeats y/w as "again"; a name already listed keeps its earlier entry.
  EXPECT_EQ(model_->results()[1].title, "T");

  // The last page reached: nothing more is asked.
  model_->loadMore(" weather");
  settle();
  EXPECT_THAT(registry_.queries(kDiscoverServersPath),
              ElementsAre("limit=30&search=weather", "limit=30&search=weather&cursor=c1"));
}

TEST_F(DiscoverModelTest, FailedFirstPageShowsItsErrorAndAFailedNextPageIsRetried) {
  writeCache(now_, {discoverCached("c/old")}, {});
  // Needs no settle(): the cache is fresh, so the landing fills at once without a request.
  model_->loadLanding(false);
  page("limit=30&search=a", Reply{200, discoverList({discoverEntry("a/1")}, "c1")});
  model_->load("a", true);
  settle();

  // A failed next page stays silent and keeps both the rows and the cursor, so the same query can
  // be asked again below.
  page("limit=30&search=a&cursor=c1", Reply{502, "bad gateway"});
  model_->loadMore("a");
  settle();
  EXPECT_THAT(discoverNames(model_->results()), ElementsAre("a/1"));
  EXPECT_EQ(model_->errorText(), std::nullopt);
  page("limit=30&search=a&cursor=c1", Reply{200, discoverList({discoverEntry("a/2")})});
  model_->loadMore("a");
  settle();
  EXPECT_THAT(discoverNames(model_->results()), ElementsAre("a/1", "a/2"));

  page("limit=30&search=b", Reply{500, "down"});
  model_->load("b", true);
  settle();
  // A failed first page is different: there are no rows to keep, so the message shows.
  EXPECT_EQ(model_->errorText(), "Registry returned HTTP 500.");
  EXPECT_THAT(model_->results(), IsEmpty());
  EXPECT_FALSE(model_->isLoading());
  EXPECT_THAT(discoverNames(model_->featured()), ElementsAre("c/old")) << "the landing stays";

  // The next search starts without the old message.
  page("limit=30&search=c", Reply{200, discoverList({discoverEntry("c/1")})});
  model_->load("c", true);
  EXPECT_EQ(model_->errorText(), std::nullopt);
  settle();
}

TEST_F(DiscoverModelTest, PageOfAReplacedSearchIsDropped) {
  page("limit=30&search=fast", Reply{200, discoverList({discoverEntry("f/1")}, "f2")});
  // The usual answer() holds only lookups at the gate. This handler also holds the slow search, so
  // its page can arrive after the search that replaced it.
  registry_.reply(kDiscoverServersPath, [this](const LoopbackServer::Request& request) {
    if (request.query.starts_with("limit=30&search=slow")) gate_.pass();
    return answer(request.query);
  });
  page("limit=30&search=slow", Reply{200, discoverList({discoverEntry("s/1")}, "s2")});
  gate_.close();
  model_->load("slow", true);
  // Makes sure the slow request has reached the registry before the next search replaces it.
  ASSERT_TRUE(registry_.waitForRequests(1));
  model_->load("fast", true);
  ASSERT_TRUE(dispatchUntil(dispatcher_, [&] { return !model_->results().empty(); }));
  gate_.open();
  settle();
  EXPECT_THAT(discoverNames(model_->results()), ElementsAre("f/1"));
  EXPECT_FALSE(model_->isLoading());

  // A search the screen stopped waiting for is dropped too, and leaves the list as it was.
  gate_.close();
  model_->load("slow", true);
  model_->cancelSearch();
  EXPECT_FALSE(model_->isLoading());
  gate_.open();
  settle();
  EXPECT_THAT(discoverNames(model_->results()), ElementsAre("f/1"));

  // A model that goes away drops what was still under way.
  model_->load("fast", true);
  // The request may still be running or its result already queued. Nothing is compared here: the
  // queued work has to run without touching the destroyed model.
  model_.reset();
  dispatcher_.runPending();
}

TEST_F(DiscoverModelTest, ServerLooksInResultsThenFeaturedThenRecent) {
  writeCache(now_, {discoverCached("both/x", "from featured"), discoverCached("f/only")},
             {discoverCached("r/only")});
  model_->loadLanding(false);
  page("limit=30&search=x", Reply{200, discoverList({discoverEntry("both/x", "from results")})});
  model_->load("x", true);
  settle();
  EXPECT_EQ(model_->server("both/x")->title, "from results");
  EXPECT_EQ(model_->server("f/only")->name, "f/only");
  EXPECT_EQ(model_->server("r/only")->name, "r/only");
  // Names are matched with their case, so this one finds nothing.
  EXPECT_EQ(model_->server("Both/X"), std::nullopt);
  EXPECT_EQ(model_->server("nothing"), std::nullopt);
}

TEST_F(DiscoverModelTest, AnUnreachableRegistryReadsAsASentenceAndLogsTheLibrarysWords) {
  ScopedAppLogCapture log;
  RegistryClient unreachable("http://127.0.0.1:1/v0/servers", http_, endpoints_,
                             [this] { return now_; });
  // The fixture's model goes before its replacement is built over a client that points at a port
  // where no registry answers.
  model_.reset();
  model_ = std::make_unique<DiscoverModel>(dispatcher_, unreachable, [this] { return now_; });
  model_->load("weather", true);
  settle();
  EXPECT_EQ(model_->errorText(), "Couldn't connect to 127.0.0.1.");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], StartsWith("Couldn't connect to 127.0.0.1. ("));
  // The client is local to this test while model_ belongs to the fixture, so the model must go
  // before the client does.
  model_.reset();
}

}  // namespace
}  // namespace varno::testing
