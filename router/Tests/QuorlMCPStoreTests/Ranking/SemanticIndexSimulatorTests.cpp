/*
 * Tests the search index from outside: scores and reasons, fallbacks, limits, tie-breaking and
 * changes of content. A query is tokenized and expanded to clusters, tools sharing a token or
 * cluster become candidates, and these are scored, sorted and cut to topK. Without tokens the head
 * of the catalogue is returned, and without candidates all tools are scored. Most tests share an
 * index over five tools loaded in set-up; the others build their own. The last two run several
 * threads against one index, to show that replacing or adding content stays consistent.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "QuorlMCPStore/Ranking/AnalysedTools.hpp"
#include "QuorlMCPStore/Ranking/SemanticIndexSimulator.hpp"
#include "QuorlMCPStore/Text/LocaleCollation.hpp"
#include "RankingTestEnvironment.hpp"

namespace varno {
namespace {

// Reduces results to their names in ranked order, so order and count are compared at once. Names
// also compare equal between catalogues built separately, whose random identifiers differ.
std::vector<std::string> namesOf(const std::vector<SemanticSearchResult>& results) {
  std::vector<std::string> names;
  for (const auto& result : results) names.push_back(result.tool.name);
  return names;
}

// The expected curve from weighted sum to confidence: 0 stays 0, and 0.25 gives about 0.362.
double confidenceFor(double raw) { return 1.0 - std::exp(-1.8 * raw); }

// A small catalogue whose scores are worked out by hand below.
std::vector<IndexableTool> trackerCatalogue() {
  // The order matters: the empty-query tests expect list_issues and create_issue to be the head.
  return {
      IndexableTool("list_issues", "List issues in a repository", "tracker"),
      IndexableTool("create_issue", "Open a new issue with a title and body", "tracker"),
      IndexableTool("github_search", "Search code across repositories", "hub"),
      IndexableTool("deploy_worker", "Publish a serverless function", "cloud"),
      IndexableTool("read_file", "Read the contents of a file from disk", "fs"),
  };
}

class SemanticIndexSimulatorTest : public RankingTest {
 protected:
  void SetUp() override {
    RankingTest::SetUp();
    index_.loadTools(trackerCatalogue());
  }
  // The locale is given explicitly, so the order of ties does not depend on the variables of the
  // machine running the tests.
  SemanticIndexSimulator index_{"en_US"};
};

// Query and tool share no word, only meaning. The query expands to {issue, read} and the tool to
// {issue, read, repository}, so clusterMatch is 2/3 and the other signals are 0. The sum is 0.4 *
// 2/3 = 0.2667 and the confidence 1 - exp(-0.48) = 0.3812.
TEST_F(SemanticIndexSimulatorTest, WorkedExampleFindBugs) {
  SemanticIndexSimulator index("en_US");
  index.loadTools({IndexableTool("list_issues", "List issues in a repository", "tracker")});
  const auto results = index.search("find bugs", 5);
  ASSERT_EQ(results.size(), 1u);
  const auto& hit = results[0];
  EXPECT_NEAR(hit.signals.clusterMatch, 2.0 / 3.0, 1e-12);
  EXPECT_EQ(hit.signals.jaccard, 0.0);
  EXPECT_EQ(hit.signals.nameSubstring, 0.0);
  EXPECT_EQ(hit.signals.descSubstring, 0.0);
  EXPECT_EQ(hit.signals.usage, 0.0);
  EXPECT_NEAR(hit.signals.raw, 0.2667, 1e-4);
  EXPECT_NEAR(hit.confidence, 0.3812, 1e-4);
  EXPECT_EQ(hit.score, hit.confidence);
  EXPECT_EQ(hit.reason, "intent match: issue, read");
}

// Example for "list issues" against create_issue: the tool has seven tokens (create, issue, open,
// new, title, body, tracker) and shares one with the query, so Jaccard is 1/8. One of the two
// query tokens stands in its name and description, hence 0.5 twice.
TEST_F(SemanticIndexSimulatorTest, ScoresAndReasonsOfTheCatalogue) {
  struct Expected {
    const char* name;
    double clusterMatch, jaccard, nameSubstring, descSubstring;
    const char* reason;
  };
  const struct {
    const char* query;
    std::vector<Expected> results;  // in ranked order, all of them
  } cases[] = {
      {"list issues",
       {{"list_issues", 2.0 / 3, 2.0 / 4, 1, 1,
         "intent match: issue, read; name contains 'list', 'issue'"},
        {"create_issue", 1.0 / 3, 1.0 / 8, 0.5, 0.5, "intent match: issue; name contains 'issue'"},
        // Equal scores: ordered by name.
        {"github_search", 1.0 / 3, 0, 0, 0, "intent match: read"},
        {"read_file", 1.0 / 3, 0, 0, 0, "intent match: read"}}},
      // repos stems to repo, joins the repository cluster and hits "repositories" as a substring.
      {"code repos",
       {{"github_search", 1.0 / 2, 1.0 / 7, 0, 1,
         "intent match: repository; description mentions 'code', 'repo'"},
        {"list_issues", 1.0 / 3, 0, 0, 0.5,
         "intent match: repository; description mentions 'repo'"}}},
      // The server's name is indexed but is neither name nor description.
      {"tracker",
       {{"list_issues", 0, 1.0 / 4, 0, 0, "weak lexical overlap"},
        {"create_issue", 0, 1.0 / 7, 0, 0, "weak lexical overlap"}}},
  };
  for (const auto& c : cases) {
    const auto results = index_.search(c.query, 10);
    // Stops here on a wrong count, since the loop indexes both lists with the same number.
    ASSERT_EQ(results.size(), c.results.size()) << c.query;
    for (std::size_t i = 0; i < results.size(); ++i) {
      const auto& hit = results[i];
      const auto& want = c.results[i];
      SCOPED_TRACE(std::string(c.query) + " → " + want.name);
      EXPECT_EQ(hit.tool.name, want.name);
      EXPECT_DOUBLE_EQ(hit.signals.clusterMatch, want.clusterMatch);
      EXPECT_DOUBLE_EQ(hit.signals.jaccard, want.jaccard);
      EXPECT_DOUBLE_EQ(hit.signals.nameSubstring, want.nameSubstring);
      EXPECT_DOUBLE_EQ(hit.signals.descSubstring, want.descSubstring);
      const double raw =
          0.1 * want.descSubstring +
          ((0.4 * want.clusterMatch + 0.25 * want.jaccard) + 0.25 * want.nameSubstring);
      // EXPECT_DOUBLE_EQ allows a few units in the last place, so these hand-written fractions
      // need not match bit for bit.
      EXPECT_DOUBLE_EQ(hit.signals.raw, raw);
      EXPECT_DOUBLE_EQ(hit.confidence, confidenceFor(raw));
      EXPECT_EQ(hit.score, hit.confidence);
      EXPECT_EQ(hit.reason, want.reason);
    }
  }
}

TEST_F(SemanticIndexSimulatorTest, AQueryThatHitsNoPostingScoresTheWholeCatalogue) {
  // "git" is no token of any tool, yet it stands inside "github_search".
  const auto results = index_.search("git", 10);
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0].tool.name, "github_search");
  EXPECT_DOUBLE_EQ(results[0].signals.nameSubstring, 1.0);
  // The whole query stands in the name and nothing else matches, so the sum is just the name
  // weight, 0.25 * 1.
  EXPECT_DOUBLE_EQ(results[0].confidence, confidenceFor(0.25));
  EXPECT_EQ(results[0].reason, "name contains 'git'");
  // The rest score 0 and come in collation order.
  EXPECT_EQ(namesOf(results),
            (std::vector<std::string>{"github_search", "create_issue", "deploy_worker",
                                      "list_issues", "read_file"}));
  for (std::size_t i = 1; i < results.size(); ++i) {
    EXPECT_EQ(results[i].confidence, 0.0);
    EXPECT_EQ(results[i].reason, "no strong signal (fallback)");
  }
  // Words that match nothing at all still fill the list up to topK with tools that score 0.
  EXPECT_EQ(index_.search("zzzz qqqq", 2).size(), 2u) << "still topK results";
}

TEST_F(SemanticIndexSimulatorTest, AQueryWithoutTokensReturnsTheCatalogueHead) {
  // Four ways to end up without tokens: no text, stop words, punctuation with single letters, and
  // a letter outside a-z.
  for (const char* query : {"", "what is the", "  ?! a b ", "é"}) {
    const auto results = index_.search(query, 2);
    ASSERT_EQ(results.size(), 2u) << query;
    EXPECT_EQ(namesOf(results), (std::vector<std::string>{"list_issues", "create_issue"}));
    for (const auto& result : results) {
      EXPECT_EQ(result.score, 0.05);
      EXPECT_EQ(result.confidence, 0.05);
      EXPECT_EQ(result.reason, "empty query — returning catalog head");
      EXPECT_EQ(result.signals, RankSignals{});
    }
  }
  // A topK beyond the catalogue returns the five tools there are.
  EXPECT_EQ(index_.search("", 100).size(), 5u);
}

// The cut applies on each path: ranked candidates, the scored fallback and the catalogue head.
TEST_F(SemanticIndexSimulatorTest, TopKCutsTheList) {
  EXPECT_TRUE(index_.search("list issues", 0).empty());
  EXPECT_TRUE(index_.search("", 0).empty());
  EXPECT_TRUE(index_.search("list issues", -3).empty()) << "a negative topK counts as 0";
  EXPECT_TRUE(index_.search("", -1).empty());
  EXPECT_EQ(namesOf(index_.search("list issues", 2)),
            (std::vector<std::string>{"list_issues", "create_issue"}));
  // A topK past the catalogue returns every candidate, not every entry.
  EXPECT_EQ(index_.search("issue", 1000).size(), 2u);
  // The largest int must act like any other generous limit, on a query with two candidates, on the
  // fallback and on the empty query.
  EXPECT_EQ(index_.search("issue", std::numeric_limits<int>::max()).size(), 2u);
  EXPECT_EQ(index_.search("git", std::numeric_limits<int>::max()).size(), 5u);
  EXPECT_EQ(index_.search("", std::numeric_limits<int>::max()).size(), 5u);
}

TEST_F(SemanticIndexSimulatorTest, ReasonsQuoteAtMostThreeTokensPerPart) {
  SemanticIndexSimulator index("en_US");
  // Four query tokens stand in the name and four in the description, so one is cut from each part:
  // delta and rho are missing from the reason although they count in the score.
  index.loadTools({IndexableTool("alpha_beta_gamma_delta", "omega sigma kappa rho", "s")});
  const auto results = index.search("alpha beta gamma delta omega sigma kappa rho", 1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].reason,
            "name contains 'alpha', 'beta', 'gamma'; description mentions 'omega', 'sigma', "
            "'kappa'");
}

TEST_F(SemanticIndexSimulatorTest, EqualScoresFollowTheLocaleCollation) {
  // Same tokens, same score; by character codes "Github" would come first.
  const std::vector<IndexableTool> tools{IndexableTool("Github", "", "x"),
                                         IndexableTool("github", "", "x")};
  for (const char* locale : {"en_US", ""}) {
    SemanticIndexSimulator index(locale);
    index.loadTools(tools);
    const auto results = index.search("github", 5);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].score, results[1].score);
    EXPECT_EQ(namesOf(results), (std::vector<std::string>{"github", "Github"})) << locale;
  }
  // Swedish sorts ö after z; English sorts it with o.
  const std::vector<IndexableTool> nordic{IndexableTool("zxa tool", "", "x"),
                                          IndexableTool("öxa tool", "", "x")};
  // Both names tie on score. The letter ö separates words, so "öxa tool" gives the tokens "xa" and
  // "tool", as many as "zxa tool" gives, and Jaccard is 1/2 for both. Only the collation decides,
  // which is why the two locales reverse the order.
  SemanticIndexSimulator swedish("sv_SE");
  swedish.loadTools(nordic);
  EXPECT_EQ(namesOf(swedish.search("tool", 5)), (std::vector<std::string>{"zxa tool", "öxa tool"}));
  SemanticIndexSimulator english("en_US");
  english.loadTools(nordic);
  EXPECT_EQ(namesOf(english.search("tool", 5)), (std::vector<std::string>{"öxa tool", "zxa tool"}));
}

// Tool equality includes the random identifier, so the final loop notices if any two of the three
// same-named tools change places.
TEST_F(SemanticIndexSimulatorTest, ResultsEqualInScoreAndNameKeepLoadOrder) {
  SemanticIndexSimulator index("en_US");
  const std::vector<IndexableTool> tools{IndexableTool("same", "one", "s"),
                                         IndexableTool("same", "two", "s"),
                                         IndexableTool("same", "three", "s")};
  index.loadTools(tools);
  const auto results = index.search("same", 3);
  ASSERT_EQ(results.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(results[i].tool, tools[i]);
}

TEST_F(SemanticIndexSimulatorTest, TheDefaultCollationComesFromTheEnvironment) {
  // LC_ALL goes before LC_COLLATE and that before LANG, and an empty value counts as unset.
  // Codeset and modifier are cut off: "de_DE.UTF-8@euro" becomes "de_DE". C and POSIX give an
  // empty locale, and a deciding POSIX in LC_ALL does not fall through to LANG.
  const struct {
    const char* lcAll;
    const char* lcCollate;
    const char* lang;
    const char* locale;
  } cases[] = {
      {"sv_SE.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", "sv_SE"},
      {nullptr, "de_DE.UTF-8@euro", "en_US.UTF-8", "de_DE"},
      {"", nullptr, "fr_FR", "fr_FR"},
      {nullptr, nullptr, "C.UTF-8", ""},
      {"POSIX", nullptr, "en_US.UTF-8", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    const auto set = [](const char* name, const char* value) {
      // A null pointer removes the variable while an empty string sets it to empty, which keeps
      // the two cases of the table distinct.
      value ? ::setenv(name, value, 1) : ::unsetenv(name);
    };
    set("LC_ALL", c.lcAll);
    set("LC_COLLATE", c.lcCollate);
    set("LANG", c.lang);
    EXPECT_EQ(userCollationLocale(), c.locale);
  }
  ::setenv("LC_ALL", "sv_SE.UTF-8", 1);
  // Built without a locale argument, so it takes the Swedish order from the variable. The variable
  // therefore has to be set before this line.
  SemanticIndexSimulator index;
  index.loadTools({IndexableTool("zxa tool", "", "x"), IndexableTool("öxa tool", "", "x")});
  EXPECT_EQ(namesOf(index.search("tool", 5)), (std::vector<std::string>{"zxa tool", "öxa tool"}));
}

TEST_F(SemanticIndexSimulatorTest, AddToolAppendsAndClearEmpties) {
  EXPECT_EQ(index_.totalIndexedTools(), 5u);
  index_.addTool(IndexableTool("close_ticket", "Close a ticket", "tracker"));
  EXPECT_EQ(index_.totalIndexedTools(), 6u);
  EXPECT_EQ(namesOf(index_.search("ticket", 10)).front(), "close_ticket");
  // An empty query lists tools in load order, so the last result shows that the new tool was
  // appended.
  EXPECT_EQ(index_.search("", 10).back().tool.name, "close_ticket");
  index_.clear();
  EXPECT_EQ(index_.totalIndexedTools(), 0u);
  // An empty index must cope with both the fallback that scores all tools and the catalogue head;
  // neither has anything to return.
  EXPECT_TRUE(index_.search("ticket", 10).empty());
  EXPECT_TRUE(index_.search("", 10).empty());
  SemanticIndexSimulator fresh("en_US");
  EXPECT_EQ(fresh.totalIndexedTools(), 0u);
  EXPECT_TRUE(fresh.search("anything", 3).empty());
}

// Content joined from analysed groups, in any interleaving and with groups of different
// vocabularies, ranks exactly as the same items loaded whole in that order: the same items,
// scores, signals and reasons, and ties broken by the same places.
TEST_F(SemanticIndexSimulatorTest, ContentJoinedFromGroupsRanksAsTheSameContentLoadedWhole) {
  // The third group is empty but keeps its number, so the last one is still addressed as group 3.
  // Three groups hold a tool called "search", which makes equal names from different groups meet
  // in one ranking.
  const std::vector<std::vector<IndexableTool>> groups{
      {IndexableTool("list_issues", "List issues in a repository", "tracker"),
       IndexableTool("create_issue", "Open a new issue with a title", "tracker"),
       IndexableTool("search", "Search the tracker's issues", "tracker")},
      {IndexableTool("search", "Search code across repositories", "hub"),
       IndexableTool("list_repos", "List the repositories of a user", "hub")},
      {},
      {IndexableTool("read_file", "Read a file from disk — ÜNÏCODE", "fs"),
       IndexableTool("search", "Search files by name", "fs"),
       IndexableTool("write_file", "Write a file", "fs"), IndexableTool("a", "x", "fs")},
  };
  // Each pair is a group and an index inside it. The nine pairs name each of the nine tools once,
  // with the groups mixed and their inner order broken.
  const std::vector<RankingSnapshotItem> order{{3, 1}, {0, 2}, {1, 0}, {0, 0}, {3, 0},
                                               {1, 1}, {3, 3}, {0, 1}, {3, 2}};
  std::vector<std::shared_ptr<const AnalysedTools>> analysed;
  for (const auto& tools : groups) analysed.push_back(std::make_shared<const AnalysedTools>(tools));
  std::vector<IndexableTool> whole;
  // Takes the tools out of the analysed groups instead of building them anew, so identifiers agree
  // and the results can be compared as whole tools.
  for (const auto& item : order) whole.push_back(analysed[item.group]->tool(item.index));

  SemanticIndexSimulator joined("en_US");
  joined.loadAnalysed(analysed, order);
  SemanticIndexSimulator loaded("en_US");
  loaded.loadTools(whole);
  ASSERT_EQ(joined.totalIndexedTools(), whole.size());
  // The queries reach the different paths: "ssue" occurs only inside words, "zzz" matches nothing,
  // and the empty query shows the joined order itself. A topK of 100 exceeds the nine tools, so
  // complete rankings are compared.
  for (const char* query : {"search", "list issues in a repo", "file", "ssue", "unicode",
                            "find bugs", "zzz", "", "repositories of a user"}) {
    SCOPED_TRACE(query);
    const auto fromGroups = joined.search(query, 100);
    const auto fromWhole = loaded.search(query, 100);
    ASSERT_EQ(fromGroups.size(), fromWhole.size());
    for (std::size_t at = 0; at < fromWhole.size(); ++at) {
      SCOPED_TRACE(at);
      EXPECT_EQ(fromGroups[at].tool, fromWhole[at].tool);
      EXPECT_EQ(fromGroups[at].score, fromWhole[at].score);
      EXPECT_EQ(fromGroups[at].reason, fromWhole[at].reason);
      EXPECT_EQ(fromGroups[at].signals, fromWhole[at].signals);
    }
  }
}

TEST_F(SemanticIndexSimulatorTest, SearchesRunSafelyWhileTheContentIsReplaced) {
  // Two catalogues that answer "list issues" differently; every answer must be one of the two,
  // never a mix or a crash.
  std::vector<IndexableTool> other;
  for (int i = 0; i < 50; ++i) {
    other.emplace_back("list_projects_" + std::to_string(i), "List projects", "forge");
  }
  SemanticIndexSimulator index("en_US");
  index.loadTools(trackerCatalogue());
  const auto answerA = namesOf(index.search("list issues", 3));
  index.loadTools(other);
  const auto answerB = namesOf(index.search("list issues", 3));
  // The check in the readers means nothing if both answers are equal. As an ASSERT before the
  // first thread starts, it can also leave the test without a thread still to be joined.
  ASSERT_NE(answerA, answerB);

  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        const auto names = namesOf(index.search("list issues", 3));
        // Readers compare names, since trackerCatalogue makes new identifiers on each call. They
        // count mismatches in an atomic, and the main thread checks it after the join.
        if (names != answerA && names != answerB) ++mismatches;
      }
    });
  }
  for (int round = 0; round < 40; ++round) {
    // Even rounds load the tracker catalogue and odd rounds the other one, so the content changes
    // between the two while the readers search.
    index.loadTools(round % 2 ? other : trackerCatalogue());
  }
  // Set after the last load, so the readers keep searching during all 40 replacements. They hold
  // references to locals of this test and must be joined before it returns.
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(mismatches, 0);
}

// Four writers add 25 tools each, which must make 100. If two adds could start from the same
// content, say 10 tools, both would publish 11 and one tool would be lost; the total would then
// fall short.
TEST_F(SemanticIndexSimulatorTest, ConcurrentAddsAreNeverLost) {
  SemanticIndexSimulator index("en_US");
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&index, t] {
      for (int i = 0; i < 25; ++i) {
        index.addTool(IndexableTool("tool_" + std::to_string(t) + "_" + std::to_string(i), "", ""));
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(index.totalIndexedTools(), 100u);
}

}  // namespace
}  // namespace varno
