// The index computes its scores from interned tokens, posting lists, cluster masks, a suffix
// table and collation ranks. This file keeps the ranking written the plain way, set by set and
// entry by entry, and checks that both give identical results on a generated catalogue full of
// ties, plurals, stop words, substrings, case variants and non-ASCII text.

#include <gtest/gtest.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "QuorlMCPStore/Ranking/RankingTokenizer.hpp"
#include "QuorlMCPStore/Ranking/SemanticIndexSimulator.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "RankingTestEnvironment.hpp"

namespace varno {
namespace {

// The plain model of the ranking. The constructor derives sets and lower-cased texts for each
// tool, and search collects candidates, scores them one by one, sorts and cuts. An entry's
// position in entries_ is its load order, and both posting maps refer to entries by that position,
// so entries are appended and never moved or removed.
class ReferenceIndex {
 public:
  ReferenceIndex(std::vector<IndexableTool> tools, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
    EXPECT_TRUE(U_SUCCESS(status)) << locale;
    for (auto& tool : tools) {
      Entry entry;
      // The server's name joins the tokens but not the two lower-cased texts below. A query word
      // found only there raises the Jaccard ratio and leaves both substring signals at 0.
      const auto tokens = tokenize(tool.name + " " + tool.description + " " + tool.serverName);
      entry.tokens = {tokens.begin(), tokens.end()};
      entry.clusters = SemanticIndexSimulator::expandToClusters(tokens);
      entry.nameLower = unicodeLowercase(tool.name);
      entry.descLower = unicodeLowercase(tool.description);
      // The tool is moved last, because the lines above still read its name and description.
      entry.tool = std::move(tool);
      // Taken before the push_back below, so it equals the index that the entry is about to get.
      const std::size_t position = entries_.size();
      for (const auto& token : entry.tokens) tokenIndex_[token].insert(position);
      for (const auto& cluster : entry.clusters) clusterIndex_[cluster].insert(position);
      entries_.push_back(std::move(entry));
    }
  }

  // Ranks in the same stages as the index under test: tokens, candidates, scores, sort, cut. A
  // topK of 0 or less gives a limit of 0 and therefore an empty result on both return paths.
  std::vector<SemanticSearchResult> search(const std::string& query, int topK) const {
    const std::size_t limit = topK > 0 ? static_cast<std::size_t>(topK) : 0;
    const auto queryTokens = tokenize(query);
    std::vector<SemanticSearchResult> results;
    // Without tokens there is nothing to score, and score divides by the token count. The head of
    // the catalogue is returned in load order with a fixed 0.05.
    if (queryTokens.empty()) {
      for (std::size_t i = 0; i < entries_.size() && i < limit; ++i) {
        results.push_back(
            {entries_[i].tool, 0.05, 0.05, "empty query — returning catalog head", RankSignals{}});
      }
      return results;
    }
    const std::set<std::string> queryTokenSet(queryTokens.begin(), queryTokens.end());
    const auto queryClusters = SemanticIndexSimulator::expandToClusters(queryTokens);
    // An ordered set drops duplicates found through several postings and yields ascending
    // positions, so results enter the sort in load order.
    std::set<std::size_t> candidates;
    for (const auto& token : queryTokens) {
      if (const auto found = tokenIndex_.find(token); found != tokenIndex_.end()) {
        candidates.insert(found->second.begin(), found->second.end());
      }
    }
    // Clusters bring in tools that share no word with the query: "bug" reaches a tool that only
    // says "issue", since both belong to the issue cluster.
    for (const auto& cluster : queryClusters) {
      if (const auto found = clusterIndex_.find(cluster); found != clusterIndex_.end()) {
        candidates.insert(found->second.begin(), found->second.end());
      }
    }
    // With no posting hit the whole catalogue is scored, because a query word may still stand
    // inside a longer word, as "git" does in "github_search".
    if (candidates.empty()) {
      for (std::size_t i = 0; i < entries_.size(); ++i) candidates.insert(i);
    }
    for (const std::size_t position : candidates) {
      results.push_back(score(entries_[position], queryTokens, queryTokenSet, queryClusters));
    }
    // Higher scores come first and equal scores follow the collated name. The sort must be stable:
    // tools equal in both then keep the load order that the candidate set gave them.
    std::stable_sort(results.begin(), results.end(), [this](const auto& a, const auto& b) {
      if (a.score != b.score) return a.score > b.score;
      UErrorCode status = U_ZERO_ERROR;
      return collator_->compare(icu::UnicodeString::fromUTF8(a.tool.name),
                                icu::UnicodeString::fromUTF8(b.tool.name), status) == UCOL_LESS;
    });
    // Cut only after sorting, since the best entry may be the last candidate. The size check keeps
    // resize from padding a short list with blank results.
    if (results.size() > limit) results.resize(limit);
    return results;
  }

 private:
  struct Entry {
    IndexableTool tool;
    std::string nameLower, descLower;
    std::set<std::string> tokens, clusters;
  };

  // Size of the intersection divided by size of the union. For {issue, read} and {issue, read,
  // repository} that is 2 / 3. Two empty sets give 0 instead of 0 / 0. The set algorithms need
  // sorted input, which std::set provides.
  template <typename Set>
  static double ratio(const Set& a, const Set& b) {
    Set shared, all;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(),
                          std::inserter(shared, shared.end()));
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::inserter(all, all.end()));
    return all.empty() ? 0.0 : static_cast<double>(shared.size()) / static_cast<double>(all.size());
  }

  // Computes the signals, the weighted sum, the confidence and the reason for one entry. The
  // tokens must not be empty; search returns earlier in that case.
  static SemanticSearchResult score(const Entry& entry, const std::vector<std::string>& tokens,
                                    const std::set<std::string>& tokenSet,
                                    const std::set<std::string>& clusters) {
    RankSignals signals;
    signals.clusterMatch = ratio(clusters, entry.clusters);
    signals.jaccard = ratio(tokenSet, entry.tokens);
    std::vector<std::string> inName, inDescOnly;
    double nameHits = 0, descHits = 0;
    for (const auto& token : tokens) {
      const bool name = entry.nameLower.find(token) != std::string::npos;
      const bool desc = entry.descLower.find(token) != std::string::npos;
      nameHits += name;
      descHits += desc;
      if (name) inName.push_back(token);
      // The reason names a token under the description only if the name lacks it, whereas descHits
      // counts it either way. For "list issues" against list_issues both substring ratios are 1,
      // yet the reason mentions just the name.
      if (desc && !name) inDescOnly.push_back(token);
    }
    signals.nameSubstring = nameHits / static_cast<double>(tokens.size());
    signals.descSubstring = descHits / static_cast<double>(tokens.size());
    // The grouping of this sum is part of the expected result. Floating-point addition is not
    // associative, and the test compares scores with exact equality, so regrouping the terms could
    // change the last bit and fail it.
    signals.raw =
        0.1 * signals.descSubstring +
        ((0.4 * signals.clusterMatch + 0.25 * signals.jaccard) + 0.25 * signals.nameSubstring);
    signals.raw += signals.usage;
    // Maps the sum onto a curve that flattens towards 1. A raw value of 0.25 gives 1 - exp(-0.45),
    // about 0.362; with all four ratios at 1 and no usage, raw is 1 and the confidence about
    // 0.835.
    double confidence = signals.raw >= 0 ? 1 - std::exp(-1.8 * signals.raw) : 0;
    confidence = std::clamp(confidence, 0.0, 1.0);

    std::vector<std::string> parts;
    std::vector<std::string> shared;
    std::set_intersection(clusters.begin(), clusters.end(), entry.clusters.begin(),
                          entry.clusters.end(), std::back_inserter(shared));
    // Joins at most the given number of items and leaves no mark for those dropped. Token lists
    // are cut at 3; the 99 used elsewhere exceeds the 18 clusters and the three parts there can
    // be.
    const auto join = [](const std::vector<std::string>& items, const std::string& glue,
                         std::size_t most) {
      std::string text;
      for (std::size_t i = 0; i < items.size() && i < most; ++i) {
        text += (i ? glue : "") + items[i];
      }
      return text;
    };
    if (!shared.empty()) parts.push_back("intent match: " + join(shared, ", ", 99));
    if (!inName.empty()) parts.push_back("name contains '" + join(inName, "', '", 3) + "'");
    if (!inDescOnly.empty()) {
      parts.push_back("description mentions '" + join(inDescOnly, "', '", 3) + "'");
    }
    // No part but a positive sum happens when a token matches only outside the name and
    // description, for example the server's name. A sum of 0 comes from the fallback that scores
    // everything.
    std::string reason =
        parts.empty() ? (signals.raw > 0 ? "weak lexical overlap" : "no strong signal (fallback)")
                      : join(parts, "; ", 99);
    return {entry.tool, confidence, confidence, reason, signals};
  }

  std::unique_ptr<icu::Collator> collator_;
  std::vector<Entry> entries_;
  std::map<std::string, std::set<std::size_t>> tokenIndex_, clusterIndex_;
};

// Words chosen to collide: cluster words and their plurals, stop words, words inside other
// words, plural-rule exceptions, case and accent variants, one-letter words and digits.
const std::vector<std::string> kWords{
    "list",     "lists",    "get",      "find",    "search",  "create",  "new",          "add",
    "delete",   "remove",   "drop",     "update",  "set",     "config",  "deploy",       "release",
    "run",      "exec",     "stop",     "start",   "repo",    "repos",   "repositories", "project",
    "db",       "database", "sql",      "dir",     "folder",  "k8s",     "kubernetes",   "cluster",
    "file",     "files",    "doc",      "bucket",  "buckets", "storage", "secret",       "secrets",
    "token",    "key",      "worker",   "workers", "lambda",  "issue",   "issues",       "bug",
    "bugs",     "user",     "users",    "account", "github",  "git",     "hub",          "gitlab",
    "status",   "access",   "analysis", "gas",     "bus",     "class",   "node",         "nodes",
    "tracker",  "tracking", "track",    "the",     "with",    "shell",   "id",           "well",
    "of",       "a",        "x",        "v2",      "2024",    "Café",    "naïve",        "İstanbul",
    "Ökonomie", "ölçü",     "日本",     "GitHub",  "LIST",    "Files",   "listIssues",   "getUser",
    "es",       "in",       "ss",       "is"};
// The empty join glues words together: "git" and "hub" become "github", which is a token of its
// own in which the other two are mere substrings. The other joins separate tokens.
const std::vector<std::string> kNameJoins{"_", "-", "", ".", " ", "/"};
const std::vector<std::string> kTextJoins{" ", ", ", "\r\n", "\t", " — ", "-"};
const std::vector<std::string> kServers{"tracker",         "git-hub",  "fs",   "",
                                        "Cloud Functions", "db_admin", "ölçü", "search"};

// Builds tools whose names have one to four words and whose descriptions have none to twelve, so
// empty descriptions occur too. About one tool in eight reuses an earlier name.
std::vector<IndexableTool> generatedCatalogue(std::mt19937& random, int count) {
  const auto pick = [&random](const std::vector<std::string>& from) -> const std::string& {
    return from[random() % from.size()];
  };
  std::vector<IndexableTool> tools;
  for (int i = 0; i < count; ++i) {
    IndexableTool tool;
    if (!tools.empty() && random() % 8 == 0) {
      tool.name = tools[random() % tools.size()].name;  // equal names: ties beyond the name
      if (random() % 2) tool.name[0] = static_cast<char>(std::toupper(tool.name[0]));
    } else {
      const int words = 1 + static_cast<int>(random() % 4);
      for (int w = 0; w < words; ++w) tool.name += (w ? pick(kNameJoins) : "") + pick(kWords);
    }
    const int words = static_cast<int>(random() % 13);
    for (int w = 0; w < words; ++w) tool.description += (w ? pick(kTextJoins) : "") + pick(kWords);
    tool.serverName = pick(kServers);
    // The running number goes into the schema and the token estimate, which tells tools with equal
    // names apart in a failure message.
    tool.schemaJSON = "{\"n\":" + std::to_string(i) + "}";
    tool.estimatedTokens = i;
    tools.push_back(std::move(tool));
  }
  return tools;
}

// Makes a query of up to five words. Zero words gives the empty query and so covers the
// catalogue-head path.
std::string generatedQuery(std::mt19937& random) {
  std::string query;
  const int words = static_cast<int>(random() % 6);
  for (int w = 0; w < words; ++w) {
    std::string word = kWords[random() % kWords.size()];
    if (random() % 4 == 0 && word.size() > 2) {  // a piece of a word, to hit inside others
      // The start is at most size - 2 and the length runs from 2 to the rest of the word, so the
      // divisor below is at least 1. For "list" the last start is 2, which leaves "st". Sizes
      // count bytes, so a cut can fall inside an accented letter.
      const std::size_t start = random() % (word.size() - 1);
      word = word.substr(start, 2 + random() % (word.size() - start - 1));
    }
    query += (w ? " " : "") + word;
  }
  return query;
}

class RankingReferenceTest : public RankingTest {};

TEST_F(RankingReferenceTest, TheIndexRanksExactlyLikeThePlainComputation) {
  // The fixed seed makes the generator deliver the same sequence in each run, so a failing query
  // can be reproduced.
  std::mt19937 random(20240611);
  // Covers no results (0 and -2), ordinary cuts, and a limit beyond the 400 tools.
  const int topKs[] = {0, 1, 3, 10, 1000, -2};
  for (const char* locale : {"en_US", "sv_SE", ""}) {
    // The generator carries on from round to round, so each locale gets a different catalogue.
    // Index and reference must share one list, because tool equality includes the random
    // identifier.
    const auto tools = generatedCatalogue(random, 400);
    SemanticIndexSimulator index(locale);
    index.loadTools(tools);
    const ReferenceIndex reference(tools, locale);
    for (int q = 0; q < 150; ++q) {
      const std::string query = generatedQuery(random);
      const int topK = topKs[random() % std::size(topKs)];
      const auto expected = reference.search(query, topK);
      const auto actual = index.search(query, topK);
      SCOPED_TRACE("locale '" + std::string(locale) + "', query '" + query + "', topK " +
                   std::to_string(topK));
      ASSERT_EQ(actual.size(), expected.size());
      for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE("result " + std::to_string(i));
        ASSERT_EQ(actual[i].tool, expected[i].tool)
            << actual[i].tool.name << " vs " << expected[i].tool.name;
        // Exact equality on purpose: a tolerance would hide a different order of summation, which
        // could also change how near-ties are ranked.
        ASSERT_EQ(actual[i].score, expected[i].score);
        ASSERT_EQ(actual[i].confidence, expected[i].confidence);
        ASSERT_EQ(actual[i].signals, expected[i].signals);
        ASSERT_EQ(actual[i].reason, expected[i].reason);
      }
    }
  }
}

// Compares growing an index tool by tool with a single load. The same tool values go into both, so
// identifiers agree, and the empty query compares the load order itself.
TEST_F(RankingReferenceTest, AddingOneByOneEqualsLoadingAtOnce) {
  std::mt19937 random(7);
  const auto tools = generatedCatalogue(random, 60);
  SemanticIndexSimulator loaded("en_US"), added("en_US");
  loaded.loadTools(tools);
  for (const auto& tool : tools) added.addTool(tool);
  for (const char* query : {"list issues", "git", "repos in db", ""}) {
    const auto a = loaded.search(query, 20);
    const auto b = added.search(query, 20);
    ASSERT_EQ(a.size(), b.size()) << query;
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].tool, b[i].tool);
      EXPECT_EQ(a[i].reason, b[i].reason);
    }
  }
}

}  // namespace
}  // namespace varno
