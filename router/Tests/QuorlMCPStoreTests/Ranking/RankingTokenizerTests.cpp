/*
 * Pins down how text becomes tokens and how tokens become clusters. Text is lower-cased, split at
 * anything but a-z and 0-9, stripped of simple plurals and freed of stop words, and the tokens
 * that remain are looked up in the synonym table. The tests check both fixed tables for
 * consistency and then the two steps together, because a cluster word that tokenizing alters would
 * otherwise never be found.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "QuorlMCPStore/Ranking/RankingTokenizer.hpp"
#include "QuorlMCPStore/Ranking/RankingVocabulary.hpp"
#include "QuorlMCPStore/Ranking/SemanticIndexSimulator.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "RankingTestEnvironment.hpp"

namespace varno {
namespace {

using Tokens = std::vector<std::string>;

class RankingTokenizerTest : public RankingTest {};

// The expected lists also fix order and uniqueness: a token stays where it first occurred and
// later repeats vanish, so "kebab-case-name snake_case" yields "case" once. Single characters such
// as "7" are dropped.
TEST_F(RankingTokenizerTest, TokenizesAsTheIndexSeesText) {
  const struct {
    const char* text;
    Tokens tokens;
  } cases[] = {
      {"list_issues List issues in a repository tracker",
       {"list", "issue", "repository", "tracker"}},
      {"find bugs", {"find", "bug"}},
      // The plural rule spares ss, us, is and words of three characters.
      {"status access analysis gas repos buses",
       {"status", "access", "analysis", "gas", "repo", "buse"}},
      {"what is the", {}},
      {"shell id well ill", {}},
      {"", {}},
      {"a b c ? !", {}},
      // A word whose stem is a stop word is dropped too.
      {"thes thems", {}},
      {"getUserName kebab-case-name snake_case", {"getusername", "kebab", "case", "name", "snake"}},
      {"files FILES Files file", {"file"}},
      {"v2 2024 x1 7", {"v2", "2024", "x1"}},
      // Every character outside a-z and 0-9 separates, accented letters included; İ lower-cases
      // to i and a combining dot.
      {"Café naïve İstanbul", {"caf", "na", "ve", "stanbul"}},
      {"ΑΒΓ deploy", {"deploy"}},
      // A carriage return before a line feed separates words like any other blank.
      {"foo\r\nbar\tbaz\nqux", {"foo", "bar", "baz", "qux"}},
      {"github.com/owner/repo", {"github", "com", "owner", "repo"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SemanticIndexSimulator::tokenize(c.text), c.tokens) << c.text;
  }
}

TEST_F(RankingTokenizerTest, LowerCasingIsFullUnicode) {
  EXPECT_EQ(unicodeLowercase("List_Issues"), "list_issues");
  EXPECT_EQ(unicodeLowercase("İ"), "i\xCC\x87");
  EXPECT_EQ(unicodeLowercase("ÄÖÜ SS"), "äöü ss");
  EXPECT_EQ(unicodeLowercase("\xE2\x84\xAA"), "k") << "the Kelvin sign lower-cases to an ASCII k";
}

TEST_F(RankingTokenizerTest, StopWordsAndClustersAreTheFixedTables) {
  EXPECT_EQ(stopWords().size(), 172u);
  EXPECT_EQ(synonymClusters().size(), 18u);
  std::set<std::string_view> seen;
  for (const auto& [cluster, words] : synonymClusters()) {
    for (const auto word : words) {
      // A word may belong to one cluster only, because the lookup returns a single cluster per
      // token.
      EXPECT_TRUE(seen.insert(word).second) << word << " is in two clusters";
      // A cluster word that was also a stop word would be removed before the lookup.
      EXPECT_FALSE(isStopWord(word)) << word;
      EXPECT_EQ(clusterNames()[*clusterOfToken(word)], cluster) << word;
    }
    // The cluster's name must itself lead to the cluster, even if the word list does not repeat
    // it.
    EXPECT_EQ(clusterNames()[*clusterOfToken(cluster)], cluster);
  }
  for (const char* word : {"shell", "id", "well", "ill", "theyre", "yourselves", "a"}) {
    EXPECT_TRUE(isStopWord(word)) << word;
  }
}

// The plural rule merely removes the final s: "repositories" becomes "repositorie", not
// "repository". The lookup therefore has to know such stems as well as the listed words.
TEST_F(RankingTokenizerTest, ClusterWordsAlsoCountInTheirStemmedForm) {
  EXPECT_EQ(clusterNames()[*clusterOfToken("repositorie")], "repository");
  EXPECT_EQ(clusterNames()[*clusterOfToken("kubernete")], "kubernetes");
  EXPECT_EQ(clusterNames()[*clusterOfToken("credential")], "secret");
  EXPECT_FALSE(clusterOfToken("tracker"));
  // What tokenize makes of a cluster word always finds its cluster.
  for (const auto& [cluster, words] : synonymClusters()) {
    for (const auto word : words) {
      for (const auto& token : tokenize(word)) {
        EXPECT_EQ(clusterNames()[*clusterOfToken(token)], cluster) << word;
      }
    }
  }
}

// The result is the union over all tokens. "tracker" has no cluster and adds nothing, so a query
// of such words expands to the empty set.
TEST_F(RankingTokenizerTest, ExpandsTokensToTheirClusters) {
  EXPECT_EQ(SemanticIndexSimulator::expandToClusters({"find", "bug"}),
            (std::set<std::string>{"issue", "read"}));
  EXPECT_EQ(SemanticIndexSimulator::expandToClusters({"list", "issue", "repository", "tracker"}),
            (std::set<std::string>{"issue", "read", "repository"}));
  EXPECT_TRUE(SemanticIndexSimulator::expandToClusters({"tracker", "zzz"}).empty());
}

}  // namespace
}  // namespace varno
