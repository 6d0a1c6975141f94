/*
 * Runs the discover model against a loopback search service, through the real client and HTTP
 * code, to check its landing list and its searches. Requests are answered on the server's side,
 * but their outcomes reach the model when the test runs the manual dispatcher, so states in
 * between can be checked. The landing list comes from a cache file or from a fixed set of seed
 * searches, and a search replaces the one before it. A test sets up answers and cache before the
 * call they are meant for, then calls settle() to let the work finish.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "Discover/DiscoverFixture.hpp"
#include "Managers/Network/CurlHttpGet.hpp"
#include "Managers/Skills/SkillsCache.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "ViewModels/Discover/SkillsDiscoverModel.hpp"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

namespace fs = std::filesystem;
using namespace std::chrono;

namespace varno::testing {
namespace {

using Reply = LoopbackServer::Reply;

// One row of the search service's reply.
std::string skillsRow(const std::string& source, const std::string& skillId, std::int64_t installs,
                      const std::string& name = "N") {
  // The source is "owner/repo", and the id appends the skillId to it. Values go into the JSON
  // unescaped, so they must not contain quotes or backslashes.
  return R"({"id": ")" + source + "/" + skillId + R"(", "skillId": ")" + skillId +
         R"(", "name": ")" + name + R"(", "installs": )" + std::to_string(installs) +
         R"(, "source": ")" + source + R"("})";
}

std::string skillsRows(const std::vector<std::string>& items) {
  std::string body = R"({"skills": [)";
  // The comma goes before each item but the first, so an empty list still gives valid JSON.
  for (std::size_t i = 0; i < items.size(); ++i) body += (i ? "," : "") + items[i];
  return body + "]}";
}

// A group with a single listing. Its name lets a test tell a cached group from one that came out
// of a search.
SkillGroup skillsCachedGroup(const std::string& owner, const std::string& repo,
                             const std::string& name = "cached") {
  const std::string id = owner + "/" + repo;
  return SkillGroup{id, owner, repo, {{id + "/s", owner, repo, "s", name, 1}}};
}

std::vector<std::string> skillsGroupIds(const std::vector<SkillGroup>& groups) {
  std::vector<std::string> result;
  for (const auto& group : groups) result.push_back(group.id);
  return result;
}

// The skills search service on loopback, answering each query from a table the test fills (an
// empty list otherwise), and a model over it with a fake clock and a manual dispatcher. The
// cache lives under the temporary home's .agent folder, which a test makes when it wants one.
class SkillsDiscoverModelTest : public TemporaryHomeTest {
 protected:
  SkillsDiscoverModelTest() {
    // One request per connection, so idle connections never hold the stand-in's threads.
    service_.server().set_keep_alive_max_count(1);
    service_.reply("/api/search", [this](const LoopbackServer::Request& request) {
      // Passed before the mutex is taken. A held slow query would otherwise keep the lock, and the
      // fast query meant to overtake it could not be answered.
      if (request.query == "q=slow") gate_.pass();
      std::lock_guard lock(mutex_);
      // Comes before the table lookup, so after fail() prepared answers no longer count.
      if (failing_) return Reply{500, "down"};
      const auto found = answers_.find(request.query);
      return found == answers_.end() ? Reply{200, skillsRows({})} : found->second;
    });
    endpoints_.skillsSearchBaseURL = service_.url("");
    client_ = std::make_unique<SkillsRegistryClient>(endpoints_, http_);
    makeModel();
  }
  // Lets a request still held at the gate finish, or shutting down the server could wait on it
  // forever, for example after a failed assertion.
  ~SkillsDiscoverModelTest() override { gate_.open(); }

  // The old model is gone before its successor is built. The new one starts with nothing in
  // memory, so what it shows first has to come from the cache file.
  void makeModel() {
    model_.reset();
    model_ = std::make_unique<SkillsDiscoverModel>(dispatcher_, *client_, [this] { return now_; });
  }

  // Locked because the server may be reading the table for another request at the same moment.
  void answer(const std::string& query, Reply reply) {
    std::lock_guard lock(mutex_);
    answers_[query] = std::move(reply);
  }
  void fail() {
    std::lock_guard lock(mutex_);
    failing_ = true;
  }

  // Loops because each half can make work for the other: a finished request queues a callback, and
  // a callback may start more requests. It ends when neither is left, and would hang while the
  // gate holds a request.
  void settle() {
    while (model_->isRequesting() || dispatcher_.pendingCount() > 0) {
      model_->waitForRequests();
      dispatcher_.runPending();
    }
  }

  fs::path cacheFile() const { return home_ / ".agent/skills_landing_cache.json"; }
  // Makes the .agent folder first, so a test that must run without one can't call this.
  void writeCache(system_clock::time_point fetchedAt, std::vector<SkillGroup> featured) {
    fs::create_directories(home_ / ".agent");
    SkillsCache::save({std::move(featured), fetchedAt}, home_);
  }

  std::vector<std::string> seedQueries() const {
    std::vector<std::string> queries;
    for (const auto seed : SkillsDiscoverModel::seedQueries)
      queries.push_back("q=" + std::string(seed));
    return queries;
  }

  // The server's handler uses the members from here to gate_, so they are declared before service_
  // and outlive it. Likewise model_ is last, to be destroyed before the dispatcher and client it
  // refers to.
  std::mutex mutex_;
  std::map<std::string, Reply> answers_;
  bool failing_ = false;
  AnswerGate gate_;

  LoopbackServer service_;
  CurlHttpGet http_;
  Endpoints endpoints_;
  std::unique_ptr<SkillsRegistryClient> client_;
  // Stands still in these tests. Ages are made by dating the cache back from it, which makes the
  // limits exact to the second.
  system_clock::time_point now_ = sys_days{year{2026} / 6 / 1} + hours(12);
  ManualDispatcher dispatcher_;
  std::unique_ptr<SkillsDiscoverModel> model_;
};

TEST_F(SkillsDiscoverModelTest, FreshCacheIsShownAndAnOlderOneIsNot) {
  // A cache is good for less than one day: at 86399 seconds it is shown, at 86400 it isn't. A
  // negative age, from a clock that was set back, still counts as fresh.
  const std::vector<std::pair<seconds, bool>> cases{
      {seconds(-60), true}, {seconds(86399), true}, {seconds(86400), false}};
  for (const auto& [age, fresh] : cases) {
    makeModel();
    const auto before = service_.requests().size();
    writeCache(now_ - age, {skillsCachedGroup("acme", "tools")});
    model_->loadFeatured(false);
    // Checked before settle(), so a fresh cache must show at once, without going through the
    // dispatcher.
    EXPECT_EQ(model_->landingLoading(), !fresh) << age.count();
    EXPECT_EQ(skillsGroupIds(model_->featured()),
              fresh ? std::vector<std::string>{"acme/tools"} : std::vector<std::string>{})
        << age.count();
    EXPECT_EQ(model_->landingFetchedAt(), fresh ? std::optional(now_ - age) : std::nullopt);
    settle();
    // A fresh cache sends nothing, while an old one costs one request for each of the eight seeds.
    EXPECT_EQ(service_.requests().size() - before, fresh ? 0u : 8u) << age.count();
  }

  // Forced, the searches run whatever the cache says.
  writeCache(now_, {skillsCachedGroup("acme", "tools")});
  makeModel();
  model_->loadFeatured(true);
  EXPECT_THAT(model_->featured(), IsEmpty());
  settle();
  // Eight from the old cache in the loop and eight from the forced load.
  EXPECT_EQ(service_.requests().size(), 16u);
}

TEST_F(SkillsDiscoverModelTest, SeedSearchesAreMergedSortedGroupedAndCut) {
  // Fourteen repositories spread over the eight seeds, installs rising with the number; the
  // top one has a second, little-used skill that comes first; r12's skill comes back twice.
  std::vector<std::vector<std::string>> perSeed(8);
  perSeed[0].push_back(skillsRow("o/r13", "low", 1));
  for (int i = 0; i < 14; ++i)
    perSeed[i % 8].push_back(skillsRow("o/r" + std::to_string(i), "s", 10 * (i + 1)));
  perSeed[7].push_back(skillsRow("o/r12", "s", 130));
  const auto queries = seedQueries();
  for (std::size_t seed = 0; seed < 8; ++seed)
    answer(queries[seed], Reply{200, skillsRows(perSeed[seed])});
  // The cache can be saved only if this folder exists, and making it is left to the test.
  fs::create_directories(home_ / ".agent");
  // The cache stays in HOME's .agent wherever AGENT_HOME points.
  fs::create_directories(root_ / "agent");
  environment_.set("AGENT_HOME", (root_ / "agent").string());

  model_->loadFeatured(false);
  EXPECT_TRUE(model_->landingLoading());
  settle();
  // Compared in any order, because the seed searches may reach the server in a different order
  // from the one they were started in.
  EXPECT_THAT(service_.queries("/api/search"), UnorderedElementsAreArray(queries));
  std::vector<std::string> expected;
  // Twelve groups are kept, from r13 with 140 installs down to r2 with 30. That cuts r1 with 20
  // and r0 with 10.
  for (int i = 13; i >= 2; --i) expected.push_back("o/r" + std::to_string(i));
  ASSERT_THAT(skillsGroupIds(model_->featured()), ElementsAreArray(expected));
  EXPECT_EQ(model_->featured()[0].skills.size(), 2u);
  // "low" arrived in the first seed but has 1 install against 140, so sorting puts it second.
  EXPECT_EQ(model_->featured()[0].skills[0].skillId, "s");
  EXPECT_EQ(model_->featured()[1].skills.size(), 1u) << "a listing met twice is kept once";
  EXPECT_EQ(model_->landingFetchedAt(), now_);
  EXPECT_FALSE(model_->landingLoading());
  EXPECT_EQ(model_->errorText(), std::nullopt);

  const auto cache = SkillsCache::load(home_);
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->featured, model_->featured());
  EXPECT_EQ(cache->fetchedAt, now_);
  EXPECT_FALSE(fs::exists(root_ / "agent/skills_landing_cache.json"));
}

TEST_F(SkillsDiscoverModelTest, SeedsThatAllFailShowTheServiceOnlyWithoutACache) {
  fail();
  // No cache, and no .agent folder: the message names the service, and nothing is created.
  model_->loadFeatured(false);
  settle();
  // The service did answer, with status 500. When all seeds fail the landing list reports it as
  // unreachable, whereas a search names the status.
  EXPECT_EQ(model_->errorText(), "Couldn't reach 127.0.0.1.");
  EXPECT_THAT(model_->featured(), IsEmpty());
  EXPECT_FALSE(model_->landingLoading());
  EXPECT_FALSE(fs::exists(home_ / ".agent"));

  // A cache of any age that decodes: no message, and what is shown stays.
  writeCache(now_ - seconds(60), {skillsCachedGroup("acme", "tools")});
  makeModel();
  // Puts the cached group on screen without a request. The forced load after it is the one that
  // fails, and it must leave the group and its time alone.
  model_->loadFeatured(false);
  model_->loadFeatured(true);
  settle();
  EXPECT_EQ(model_->errorText(), std::nullopt);
  EXPECT_EQ(skillsGroupIds(model_->featured()), std::vector<std::string>{"acme/tools"});
  EXPECT_EQ(model_->landingFetchedAt(), now_ - seconds(60));
  // Far too old to be shown, and empty, so the searches do run and fail. That the file can be read
  // is enough to suppress the message.
  writeCache(now_ - days(30), {});
  makeModel();
  model_->loadFeatured(false);
  settle();
  EXPECT_EQ(model_->errorText(), std::nullopt);
}

TEST_F(SkillsDiscoverModelTest, OverlappingLoadRunsOnceButTakesAFreshCache) {
  answer("q=react", Reply{200, skillsRows({skillsRow("o/new", "s", 5)})});
  fs::create_directories(home_ / ".agent");
  // The first call starts the eight searches and the second joins them, which the request count at
  // the end confirms.
  model_->loadFeatured(true);
  model_->loadFeatured(true);
  writeCache(now_, {skillsCachedGroup("acme", "tools")});
  model_->loadFeatured(false);
  // The cache was written after the searches began. The third call shows it at once but leaves
  // them running, and their result replaces it later.
  EXPECT_EQ(skillsGroupIds(model_->featured()), std::vector<std::string>{"acme/tools"});
  EXPECT_TRUE(model_->landingLoading());
  settle();
  EXPECT_EQ(service_.requests().size(), 8u);
  EXPECT_EQ(skillsGroupIds(model_->featured()), std::vector<std::string>{"o/new"});
}

// beta/kit has the most installs yet comes second: groups follow the first appearance of their
// repository in the reply, and the later row "c" joins the group that "a" opened.
TEST_F(SkillsDiscoverModelTest, SearchGroupsTheServicesOrderAndShowsItsErrors) {
  answer("q=pdf",
         Reply{200, skillsRows({skillsRow("acme/tools", "a", 1), skillsRow("beta/kit", "b", 50),
                                skillsRow("acme/tools", "c", 3)})});
  answer("q=down", Reply{503, "busy"});
  struct Case {
    std::string query;
    std::vector<std::string> groups;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases{
      {" pdf ", {"acme/tools", "beta/kit"}, std::nullopt},
      {"down", {}, "127.0.0.1 returned HTTP 503."},
      {"a", {}, std::nullopt},
      {"   ", {}, std::nullopt},
  };
  for (const auto& [query, groups, error] : cases) {
    model_->search(query);
    // Holds even for queries too short to send, whose empty outcome also arrives through the
    // dispatcher.
    EXPECT_TRUE(model_->isLoading());
    EXPECT_EQ(model_->activeQuery(), query);
    settle();
    EXPECT_FALSE(model_->isLoading()) << query;
    // The model is shared by all the cases, so an empty list here also shows that the groups or
    // error of the case before were cleared.
    EXPECT_THAT(skillsGroupIds(model_->results()), ElementsAreArray(groups)) << query;
    EXPECT_EQ(model_->errorText(), error) << query;
  }
  EXPECT_THAT(service_.queries("/api/search"), ElementsAre("q=pdf", "q=down"))
      << "nothing is sent under two characters";
}

TEST_F(SkillsDiscoverModelTest, OutcomeOfAReplacedSearchIsDropped) {
  answer("q=fast", Reply{200, skillsRows({skillsRow("acme/fast", "a", 1)})});
  // A late success must not replace the newer results, and a late failure must not put up an
  // error.
  for (const auto& slow :
       {Reply{200, skillsRows({skillsRow("acme/slow", "a", 1)})}, Reply{500, "down"}}) {
    answer("q=slow", slow);
    gate_.close();
    const auto before = service_.requests().size();
    model_->search("slow");
    // Makes sure the slow request has reached the server and is held there before the second
    // search replaces it.
    ASSERT_TRUE(service_.waitForRequests(before + 1));
    model_->search("fast");
    // Runs the dispatcher just until the fast search is done. settle() could wait for the held
    // request as well, and the gate is still closed.
    ASSERT_TRUE(dispatchUntil(dispatcher_, [&] { return !model_->isLoading(); }));
    gate_.open();
    // Now the slow outcome gets its chance to arrive, so the checks below would notice if it were
    // taken.
    settle();
    EXPECT_THAT(skillsGroupIds(model_->results()), ElementsAre("acme/fast")) << slow.status;
    EXPECT_EQ(model_->errorText(), std::nullopt) << slow.status;
    EXPECT_EQ(model_->activeQuery(), "fast");
  }

  // One the screen stopped waiting for.
  gate_.close();
  model_->search("slow");
  model_->cancelSearch();
  // Loading ends at the cancel itself, not when the held request comes back.
  EXPECT_FALSE(model_->isLoading());
  gate_.open();
  settle();
  EXPECT_THAT(skillsGroupIds(model_->results()), ElementsAre("acme/fast"));
}

TEST_F(SkillsDiscoverModelTest, GroupLooksInResultsBeforeFeatured) {
  // Both sources hold acme/tools under different listing names, so the name found tells which one
  // was used. beta/kit is in the featured list alone.
  writeCache(now_,
             {skillsCachedGroup("acme", "tools", "featured"), skillsCachedGroup("beta", "kit")});
  model_->loadFeatured(false);
  answer("q=tools", Reply{200, skillsRows({skillsRow("acme/tools", "x", 9, "result")})});
  model_->search("tools");
  settle();
  EXPECT_EQ(model_->group("acme/tools")->skills[0].name, "result");
  EXPECT_EQ(model_->group("beta/kit")->id, "beta/kit");
  // Ids are matched with letter case, so this is not found although acme/tools is there.
  EXPECT_EQ(model_->group("Acme/Tools"), std::nullopt);
  EXPECT_EQ(model_->group("none/here"), std::nullopt);
}

}  // namespace
}  // namespace varno::testing
