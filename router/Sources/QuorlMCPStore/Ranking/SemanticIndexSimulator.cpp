/*
 * Keeps the current ranking content as an immutable snapshot and replaces it whole on each change.
 * Writers take writerMutex_, build a new snapshot and hand it to publish, which takes
 * snapshotMutex_ only for the swap; readers go through current and then work without a lock. The
 * locks are always taken in that order, writer first.
 */
#include "QuorlMCPStore/Ranking/SemanticIndexSimulator.hpp"

#include "QuorlMCPStore/Ranking/RankingSnapshot.hpp"
#include "QuorlMCPStore/Ranking/RankingTokenizer.hpp"
#include "QuorlMCPStore/Ranking/RankingVocabulary.hpp"
#include "QuorlMCPStore/Text/LocaleCollation.hpp"

namespace varno {

SemanticIndexSimulator::SemanticIndexSimulator() : SemanticIndexSimulator(userCollationLocale()) {}

// Starts with an empty snapshot, so current has one to return before the first load. The member
// collationLocale_ is read here because the parameter has been moved from; it is declared before
// snapshot_ and so is initialised first.
SemanticIndexSimulator::SemanticIndexSimulator(std::string collationLocale)
    : collationLocale_(std::move(collationLocale)),
      snapshot_(std::make_shared<const RankingSnapshot>(std::vector<IndexableTool>{},
                                                        collationLocale_)) {}

SemanticIndexSimulator::~SemanticIndexSimulator() = default;

std::shared_ptr<const RankingSnapshot> SemanticIndexSimulator::current() const {
  std::lock_guard lock(snapshotMutex_);
  return snapshot_;
}

std::shared_ptr<const RankingSnapshot> SemanticIndexSimulator::publish(
    std::shared_ptr<const RankingSnapshot> snapshot) {
  {
    std::lock_guard lock(snapshotMutex_);
    snapshot_.swap(snapshot);
  }
  return snapshot;  // the old content, released outside the lock
}

void SemanticIndexSimulator::addTool(IndexableTool tool) {
  // Held from reading the old items to publishing the new list; otherwise two adds could both
  // start from the same items and one would be lost.
  std::lock_guard writer(writerMutex_);
  std::vector<IndexableTool> tools = current()->tools();
  tools.push_back(std::move(tool));
  publish(std::make_shared<const RankingSnapshot>(std::move(tools), collationLocale_));
}

std::shared_ptr<const RankingSnapshot> SemanticIndexSimulator::loadTools(
    std::vector<IndexableTool> tools) {
  std::lock_guard writer(writerMutex_);
  return publish(std::make_shared<const RankingSnapshot>(std::move(tools), collationLocale_));
}

std::shared_ptr<const RankingSnapshot> SemanticIndexSimulator::loadAnalysed(
    std::vector<std::shared_ptr<const AnalysedTools>> groups,
    std::vector<RankingSnapshotItem> order) {
  std::lock_guard writer(writerMutex_);
  return publish(
      std::make_shared<const RankingSnapshot>(std::move(groups), order, collationLocale_));
}

void SemanticIndexSimulator::clear() { (void)loadTools({}); }

std::size_t SemanticIndexSimulator::totalIndexedTools() const { return current()->size(); }

bool SemanticIndexSimulator::isReadyToSearch() const { return current()->isCollated(); }

std::vector<SemanticSearchResult> SemanticIndexSimulator::search(std::string_view query,
                                                                 int topK) const {
  // The temporary pointer lives until the search returns, which keeps its snapshot alive even if a
  // load replaces it meanwhile.
  return current()->search(query, topK);
}

std::vector<std::string> SemanticIndexSimulator::tokenize(std::string_view text) {
  // Qualified, since a plain tokenize would name this member and recurse.
  return varno::tokenize(text);
}

std::set<std::string> SemanticIndexSimulator::expandToClusters(
    const std::vector<std::string>& tokens) {
  std::set<std::string> clusters;
  for (const std::string& token : tokens) {
    if (const auto cluster = clusterOfToken(token)) {
      clusters.emplace(clusterNames()[*cluster]);
    }
  }
  return clusters;
}

}  // namespace varno
