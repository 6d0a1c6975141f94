#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlMCPStore/Ranking/AnalysedTools.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/Ranking/InternedWords.hpp"
#include "QuorlMCPStore/Ranking/RankingVocabulary.hpp"
#include "QuorlMCPStore/Ranking/SemanticIndexSimulator.hpp"
#include "QuorlMCPStore/Ranking/SemanticSearchResult.hpp"

namespace varno {

// One loaded catalogue of the ranking index, immutable once built, so any number of threads may
// search it at once. SemanticIndexSimulator swaps whole snapshots when its content changes.
//
// The score of every entry is defined over sets of tokens and clusters and over substring tests
// on the lower-cased name and description. The snapshot computes exactly those numbers, but
// from precomputed structures instead of per-entry work:
// - tokens are interned to integers and each token has a posting list of the entries holding
//   it, so one pass over the query's postings yields every candidate together with the size of
//   its token intersection (the token Jaccard needs only that and the two set sizes);
// - an entry's clusters are an 18-bit mask, so cluster overlap is two popcounts;
// - a query token is a run of a-z and 0-9, so it can only occur inside one such run ("word") of
//   a name or description. The distinct words are interned, their suffixes sorted, and each word
//   has posting lists of the entries whose name / description holds it: the entries whose name
//   contains a query token are found by a binary search plus those postings;
// - the collation order of names is reduced to one integer rank per entry, on the first search
//   that ranks (so a router that is never asked to search never opens a collator);
// - the best topK are kept in a small heap while candidates are scored; an entry whose raw
//   score is clearly below the worst kept one is dropped before its confidence is computed
//   (see TopK::cannotEnter for why that never changes a result), and the exponential is
//   computed once per distinct raw score;
// - when no entry shares a token or a cluster with the query, only entries with a substring hit
//   can score above 0; all others score exactly 0 and follow in collation order, so they are
//   taken from a precomputed collation ordering instead of being scored one by one;
// - reasons are written only for the results that are returned.
//
// The texts are analysed in groups (AnalysedTools) that snapshots share: a snapshot is the join
// of groups in a given order, so a new catalogue that keeps most groups analyses only the new
// ones, and joining them costs a lookup per distinct word of a group, not a pass over the texts.
class RankingSnapshot {
 public:
  // An item of the snapshot: the group it comes from and its place there.
  using ItemRef = RankingSnapshotItem;

  // The items of `groups` in the order of `order`, each group's items as often as named.
  RankingSnapshot(std::vector<std::shared_ptr<const AnalysedTools>> groups,
                  std::span<const ItemRef> order, const std::string& collationLocale);
  // `tools` analysed as one group, in the given order.
  RankingSnapshot(std::vector<IndexableTool> tools, const std::string& collationLocale);

  std::size_t size() const { return items_.size(); }
  // Copies of the items, in order.
  std::vector<IndexableTool> tools() const;

  // Ranked results for `query`, at most `topK` of them (a negative topK counts as 0).
  std::vector<SemanticSearchResult> search(std::string_view query, int topK) const;

  // Whether the collation ranks, made on the first search that ranks, are there, so a search
  // costs only its own ranking.
  bool isCollated() const { return collated_.load(std::memory_order_acquire); }

 private:
  // Positions of entries per key, stored flat: key k owns positions[offsets[k] .. offsets[k+1]).
  struct Postings {
    std::vector<std::uint32_t> offsets{0};
    std::vector<std::uint32_t> positions;
    std::span<const std::uint32_t> of(std::uint32_t key) const {
      return {positions.data() + offsets[key], positions.data() + offsets[key + 1]};
    }
  };
  struct Suffix {
    std::uint32_t word;
    std::uint32_t offset;
  };
  struct QueryHits;

  void join(std::span<const ItemRef> order);
  void buildSuffixes();
  void ensureCollation() const;
  void collectHits(const std::vector<std::string>& queryTokens, QueryHits& hits) const;
  RankSignals signalsOf(std::uint32_t position, const QueryHits& hits) const;
  SemanticSearchResult resultFor(std::uint32_t position, const std::vector<std::string>& tokens,
                                 const QueryHits& hits) const;

  // The groups, kept for as long as the snapshot points into them.
  std::vector<std::shared_ptr<const AnalysedTools>> groups_;
  std::vector<const IndexableTool*> tools_;
  std::vector<const AnalysedTools::Item*> items_;
  std::vector<std::uint32_t> tokenCount_;
  std::vector<ClusterMask> clusterMask_;
  // Filled once, by ensureCollation, before the first search that ranks reads them.
  const std::string collationLocale_;
  mutable std::once_flag collationOnce_;
  mutable std::atomic<bool> collated_{false};
  mutable std::vector<std::uint32_t> collationRank_;
  mutable std::vector<std::uint32_t> byCollation_;  // positions by collation rank, then position

  InternedWords tokenIds_;
  Postings tokenPostings_;
  std::array<std::vector<std::uint32_t>, kClusterCount> clusterPostings_;

  InternedWords words_;  // distinct runs of a-z and 0-9 (two or more) of all indexed texts
  Postings nameWordPostings_;
  Postings descWordPostings_;
  std::vector<Suffix> suffixes_;  // suffixes of at least two characters, sorted by text
};

}  // namespace varno
