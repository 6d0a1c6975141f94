#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/Ranking/SemanticSearchResult.hpp"

namespace varno {

class AnalysedTools;
class RankingSnapshot;
// An item of a loaded content: the group it comes from (an index into the groups given) and its
// place there.
struct RankingSnapshotItem {
  std::uint32_t group;
  std::uint32_t index;
};

// The local ranking behind tool and skill search: a small lexical index over each item's name,
// description and server name. Words map onto eighteen synonym clusters (intents); candidates
// are the items that share a token or an intent with the query (all items when none does); each
// candidate's score is a fixed weighted mix of intent overlap, token overlap and substring hits,
// turned into a confidence between 0 and 1 with a short reason. Equal scores are ordered by name
// in the user's locale collation. The index keeps no files and never fails.
//
// Thread safety: the content lives in an immutable RankingSnapshot held by a shared_ptr. A
// search copies that pointer under a mutex held only for the copy, then works on the snapshot
// without any lock, so any number of threads may search while another loads new content. A
// load builds its snapshot without holding that mutex and then swaps the pointer in; searches
// already running finish on the snapshot they started with, which lives until the last of them
// drops it. Loads, adds and clears are serialised among themselves by a second mutex, so an add
// never loses a concurrent add.
class SemanticIndexSimulator {
 public:
  // An empty index ordering names in the user's collation (see userCollationLocale()).
  SemanticIndexSimulator();
  // An empty index ordering names in the collation of an ICU locale name ("" is the root).
  explicit SemanticIndexSimulator(std::string collationLocale);
  ~SemanticIndexSimulator();

  SemanticIndexSimulator(const SemanticIndexSimulator&) = delete;
  SemanticIndexSimulator& operator=(const SemanticIndexSimulator&) = delete;

  // Adds one item at the end; like loadTools, this rebuilds the whole index.
  void addTool(IndexableTool tool);
  // Replaces the whole content with `tools`, kept in the given order. Gives back the content it
  // replaced, for a caller in a hurry to free later (searches still running may hold it too).
  std::shared_ptr<const RankingSnapshot> loadTools(std::vector<IndexableTool> tools);
  // Replaces the whole content with the items of analysed groups in the order given (see
  // RankingSnapshot): groups the former content held are not analysed again.
  std::shared_ptr<const RankingSnapshot> loadAnalysed(
      std::vector<std::shared_ptr<const AnalysedTools>> groups,
      std::vector<RankingSnapshotItem> order);
  void clear();
  std::size_t totalIndexedTools() const;

  // At most `topK` results, best first (a negative topK counts as 0). A query without any token
  // returns the first topK items in load order with confidence 0.05.
  std::vector<SemanticSearchResult> search(std::string_view query, int topK) const;
  // Whether a search now costs only its ranking: nothing is left to prepare on first use.
  bool isReadyToSearch() const;

  // The distinct tokens of a text in order of first appearance.
  static std::vector<std::string> tokenize(std::string_view text);
  // The names of the clusters that the tokens belong to.
  static std::set<std::string> expandToClusters(const std::vector<std::string>& tokens);

 private:
  std::shared_ptr<const RankingSnapshot> current() const;
  std::shared_ptr<const RankingSnapshot> publish(std::shared_ptr<const RankingSnapshot> snapshot);

  const std::string collationLocale_;
  mutable std::mutex snapshotMutex_;  // guards snapshot_ only, held for a pointer copy or swap
  std::shared_ptr<const RankingSnapshot> snapshot_;
  std::mutex writerMutex_;  // serialises loadTools, addTool and clear
};

}  // namespace varno
