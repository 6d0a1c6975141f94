#include "QuorlMCPStore/Ranking/RankingSnapshot.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "QuorlMCPStore/Ranking/RankingReason.hpp"
#include "QuorlMCPStore/Ranking/RankingTokenizer.hpp"
#include "QuorlMCPStore/Ranking/SystemExp.hpp"
#include "QuorlMCPStore/Text/LocaleCollation.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

constexpr double kEmptyQueryScore = 0.05;
constexpr const char* kEmptyQueryReason = "empty query — returning catalog head";

struct Ranked {
  double score;
  std::uint32_t collationRank;
  std::uint32_t position;
  double raw;  // the score before it became a confidence; used only to skip hopeless entries
};

// Higher score first, then the name's place in the user's collation, then load order.
bool rankedBefore(const Ranked& a, const Ranked& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.collationRank != b.collationRank) return a.collationRank < b.collationRank;
  return a.position < b.position;
}

double confidenceOf(double raw) {
  const double confidence = raw >= 0 ? 1.0 - systemExp(-1.8 * raw) : 0.0;
  return std::clamp(confidence, 0.0, 1.0);
}

// Cluster masks have 18 bits; a portable population count that needs no libgcc call.
int bitCount(ClusterMask bits) {
  bits = bits - ((bits >> 1) & 0x55555555u);
  bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);
  return static_cast<int>((((bits + (bits >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

// The raw scores of one query take few distinct values (they are made of small counts), so the
// exponential is computed once per value. The cache only avoids recomputation: every score is
// still exactly confidenceOf(raw).
class ConfidenceCache {
 public:
  ConfidenceCache() { keys_.fill(kEmpty); }
  double operator()(double raw) {
    const std::uint64_t key = std::bit_cast<std::uint64_t>(raw);
    std::size_t slot = (key ^ (key >> 29)) * 0x9E3779B97F4A7C15ULL >> (64 - kBits);
    for (std::size_t probe = 0; probe < 8; ++probe, slot = (slot + 1) & (kSize - 1)) {
      if (keys_[slot] == key) return values_[slot];
      if (keys_[slot] == kEmpty) {
        keys_[slot] = key;
        return values_[slot] = confidenceOf(raw);
      }
    }
    return confidenceOf(raw);
  }

 private:
  static constexpr int kBits = 9;
  static constexpr std::size_t kSize = std::size_t{1} << kBits;
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};  // a NaN; raw is never NaN
  std::array<std::uint64_t, kSize> keys_;
  std::array<double, kSize> values_;
};

// Keeps the best `limit` of the entries offered, by rankedBefore; the worst kept one sits on top
// of a heap, so most offers cost one comparison.
class TopK {
 public:
  // `most` bounds what can be offered, so a huge limit reserves no more than that.
  TopK(std::size_t limit, std::size_t most) : limit_(limit) {
    kept_.reserve(std::min(limit, most));
  }
  void offer(const Ranked& ranked) {
    if (kept_.size() < limit_) {
      kept_.push_back(ranked);
      std::push_heap(kept_.begin(), kept_.end(), rankedBefore);
    } else if (limit_ > 0 && rankedBefore(ranked, kept_.front())) {
      std::pop_heap(kept_.begin(), kept_.end(), rankedBefore);
      kept_.back() = ranked;
      std::push_heap(kept_.begin(), kept_.end(), rankedBefore);
    }
  }
  // Whether an entry with this raw score can be skipped without computing its confidence,
  // because it would score strictly below every kept entry. The confidence 1 − e^(−1.8·raw)
  // rises with a slope of at least 1.8·e^(−1.8) ≈ 0.3 while raw stays within [0, 1] (every
  // signal is at most 1 and the weights add up to 1), so a raw score lower by more than 1e-9
  // gives a confidence lower by more than 3e-10, far beyond the rounding of exp (under one unit
  // in the last place, about 1e-16). Equal or nearly equal raws are never skipped.
  bool cannotEnter(double raw) const {
    return limit_ > 0 && kept_.size() == limit_ && raw < kept_.front().raw - 1e-9;
  }
  // Best first.
  std::vector<Ranked> take() {
    std::sort_heap(kept_.begin(), kept_.end(), rankedBefore);
    return std::move(kept_);
  }

 private:
  std::size_t limit_;
  std::vector<Ranked> kept_;
};

ClusterMask clusterBitOf(std::string_view token) {
  const auto cluster = clusterOfToken(token);
  return cluster ? ClusterMask{1} << *cluster : 0;
}

// Turns counts per key (offsets[key + 1]) into the offsets of every key's list, sizes the list
// of positions, and gives each key's first free place.
template <typename Postings>
std::vector<std::uint32_t> startPositions(Postings& postings) {
  auto& offsets = postings.offsets;
  for (std::size_t key = 0; key + 1 < offsets.size(); ++key) offsets[key + 1] += offsets[key];
  postings.positions.resize(offsets.back());
  return {offsets.begin(), offsets.end() - 1};
}

}  // namespace

struct RankingSnapshot::QueryHits {
  // What one search has learned about one entry. Each thread keeps one array of these for all its
  // searches; an element belongs to the current search only when its epoch matches, so a search
  // never has to clear the array.
  struct EntryCounts {
    std::uint32_t epoch = 0;
    std::uint32_t tokenHits = 0;  // query tokens among the entry's tokens
    std::uint32_t nameHits = 0;   // query tokens found inside the lower-cased name
    std::uint32_t descHits = 0;   // query tokens found inside the lower-cased description
    std::uint32_t nameMark = 0;   // 1 + index of the last query token counted in nameHits
    std::uint32_t descMark = 0;   // 1 + index of the last query token counted in descHits
    bool candidate = false;
  };

  QueryHits(std::size_t entryCount, std::size_t queryTokenCount, ClusterMask queryClusters)
      : tokenCount(queryTokenCount), clusters(queryClusters) {
    thread_local std::vector<EntryCounts> threadCounts;
    thread_local std::uint32_t threadEpoch = 0;
    if (threadCounts.size() < entryCount) threadCounts.resize(entryCount);
    if (++threadEpoch == 0) {  // wrapped: old marks could look current again
      std::fill(threadCounts.begin(), threadCounts.end(), EntryCounts{});
      threadEpoch = 1;
    }
    counts = &threadCounts;
    epoch = threadEpoch;
  }

  EntryCounts& touch(std::uint32_t position) {
    EntryCounts& entry = (*counts)[position];
    if (entry.epoch != epoch) {
      entry = EntryCounts{.epoch = epoch};
      touched.push_back(position);
    }
    return entry;
  }
  EntryCounts read(std::uint32_t position) const {
    const EntryCounts& entry = (*counts)[position];
    return entry.epoch == epoch ? entry : EntryCounts{};
  }
  void markCandidate(std::uint32_t position, bool tokenHit) {
    EntryCounts& entry = touch(position);
    if (tokenHit) ++entry.tokenHits;
    if (!entry.candidate) {
      entry.candidate = true;
      candidates.push_back(position);
    }
  }

  std::vector<EntryCounts>* counts = nullptr;
  std::uint32_t epoch = 0;
  std::size_t tokenCount;                 // distinct query tokens
  ClusterMask clusters;                   // the query's clusters
  std::vector<std::uint32_t> candidates;  // entries sharing a token or a cluster
  std::vector<std::uint32_t> touched;     // every entry with any count, candidates included
};

RankingSnapshot::RankingSnapshot(std::vector<std::shared_ptr<const AnalysedTools>> groups,
                                 std::span<const ItemRef> order, const std::string& collationLocale)
    : groups_(std::move(groups)), collationLocale_(collationLocale) {
  join(order);
}

RankingSnapshot::RankingSnapshot(std::vector<IndexableTool> tools,
                                 const std::string& collationLocale)
    : collationLocale_(collationLocale) {
  const auto count = static_cast<std::uint32_t>(tools.size());
  groups_.push_back(std::make_shared<const AnalysedTools>(std::move(tools)));
  std::vector<ItemRef> order;
  order.reserve(count);
  for (std::uint32_t index = 0; index < count; ++index) order.push_back({0, index});
  join(order);
}

std::vector<IndexableTool> RankingSnapshot::tools() const {
  std::vector<IndexableTool> tools;
  tools.reserve(items_.size());
  for (const IndexableTool* tool : tools_) tools.push_back(*tool);
  return tools;
}

void RankingSnapshot::join(std::span<const ItemRef> order) {
  const std::size_t count = order.size();
  // Each vocabulary's numbers of words and tokens, as this snapshot numbers them: one lookup per
  // distinct word of the groups analysed together, however many groups share it.
  std::vector<const AnalysedTools::Vocabulary*> vocabularies;
  std::vector<std::uint32_t> vocabularyOf(groups_.size());
  std::vector<std::vector<std::uint32_t>> wordIds;
  std::vector<std::vector<std::uint32_t>> tokenIds;
  for (std::size_t group = 0; group < groups_.size(); ++group) {
    const AnalysedTools::Vocabulary* vocabulary = &groups_[group]->vocabulary();
    const auto known = std::find(vocabularies.begin(), vocabularies.end(), vocabulary);
    vocabularyOf[group] = static_cast<std::uint32_t>(known - vocabularies.begin());
    if (known != vocabularies.end()) continue;
    vocabularies.push_back(vocabulary);
    auto& words = wordIds.emplace_back();
    words.reserve(vocabulary->words.size());
    for (std::uint32_t word = 0; word < vocabulary->words.size(); ++word) {
      words.push_back(words_.intern(vocabulary->words.text(word)).first);
    }
    auto& tokens = tokenIds.emplace_back();
    tokens.reserve(vocabulary->tokens.size());
    for (std::uint32_t token = 0; token < vocabulary->tokens.size(); ++token) {
      tokens.push_back(tokenIds_.intern(vocabulary->tokens.text(token)).first);
    }
  }

  // Postings are filled in two passes over the items, counting and then placing, so no list of
  // (key, position) pairs is ever made; positions come in order, so every list is sorted.
  tokenPostings_.offsets.assign(tokenIds_.size() + 1, 0);
  nameWordPostings_.offsets.assign(words_.size() + 1, 0);
  descWordPostings_.offsets.assign(words_.size() + 1, 0);
  tools_.reserve(count);
  items_.reserve(count);
  tokenCount_.reserve(count);
  clusterMask_.reserve(count);
  for (std::uint32_t position = 0; position < count; ++position) {
    const ItemRef ref = order[position];
    const AnalysedTools& group = *groups_[ref.group];
    const AnalysedTools::Item& item = group.item(ref.index);
    tools_.push_back(&group.tool(ref.index));
    items_.push_back(&item);
    tokenCount_.push_back(item.tokenCount);
    clusterMask_.push_back(item.clusters);
    for (ClusterMask rest = item.clusters; rest != 0; rest &= rest - 1) {
      clusterPostings_[std::countr_zero(rest)].push_back(position);
    }
    const auto& words = wordIds[vocabularyOf[ref.group]];
    for (const std::uint32_t word : group.nameWordsOf(item))
      ++nameWordPostings_.offsets[words[word] + 1];
    for (const std::uint32_t word : group.descWordsOf(item))
      ++descWordPostings_.offsets[words[word] + 1];
    const auto& tokens = tokenIds[vocabularyOf[ref.group]];
    for (const std::uint32_t token : group.tokensOf(item))
      ++tokenPostings_.offsets[tokens[token] + 1];
  }
  std::vector<std::uint32_t> tokenCursor = startPositions(tokenPostings_);
  std::vector<std::uint32_t> nameCursor = startPositions(nameWordPostings_);
  std::vector<std::uint32_t> descCursor = startPositions(descWordPostings_);
  for (std::uint32_t position = 0; position < count; ++position) {
    const ItemRef ref = order[position];
    const AnalysedTools& group = *groups_[ref.group];
    const AnalysedTools::Item& item = *items_[position];
    const auto& words = wordIds[vocabularyOf[ref.group]];
    for (const std::uint32_t word : group.nameWordsOf(item)) {
      nameWordPostings_.positions[nameCursor[words[word]]++] = position;
    }
    for (const std::uint32_t word : group.descWordsOf(item)) {
      descWordPostings_.positions[descCursor[words[word]]++] = position;
    }
    const auto& tokens = tokenIds[vocabularyOf[ref.group]];
    for (const std::uint32_t token : group.tokensOf(item)) {
      tokenPostings_.positions[tokenCursor[tokens[token]]++] = position;
    }
  }
  buildSuffixes();
}

void RankingSnapshot::ensureCollation() const {
  std::call_once(collationOnce_, [this] {
    const std::size_t count = items_.size();
    std::vector<std::string_view> names;
    names.reserve(count);
    for (const IndexableTool* tool : tools_) names.push_back(tool->name);
    collationRank_ = collationRanks(names, collationLocale_);
    // Ranks lie in [0, count): a counting sort lists positions by rank, then by position.
    std::vector<std::uint32_t> start(count + 1, 0);
    for (const std::uint32_t rank : collationRank_) ++start[rank + 1];
    for (std::size_t rank = 0; rank < count; ++rank) start[rank + 1] += start[rank];
    byCollation_.resize(count);
    for (std::uint32_t position = 0; position < count; ++position) {
      byCollation_[start[collationRank_[position]]++] = position;
    }
    collated_.store(true, std::memory_order_release);
  });
}

void RankingSnapshot::buildSuffixes() {
  for (std::uint32_t word = 0; word < words_.size(); ++word) {
    if (nameWordPostings_.of(word).empty() && descWordPostings_.of(word).empty()) continue;
    for (std::uint32_t offset = 0; offset + 2 <= words_.text(word).size(); ++offset) {
      suffixes_.push_back({word, offset});
    }
  }
  std::sort(suffixes_.begin(), suffixes_.end(), [this](const Suffix& a, const Suffix& b) {
    return words_.text(a.word).substr(a.offset) < words_.text(b.word).substr(b.offset);
  });
}

void RankingSnapshot::collectHits(const std::vector<std::string>& queryTokens,
                                  QueryHits& hits) const {
  for (const std::string& token : queryTokens) {
    const auto tokenId = tokenIds_.find(token);
    if (!tokenId) continue;
    for (const std::uint32_t position : tokenPostings_.of(*tokenId)) {
      hits.markCandidate(position, true);
    }
  }
  for (ClusterMask rest = hits.clusters; rest != 0; rest &= rest - 1) {
    for (const std::uint32_t position : clusterPostings_[std::countr_zero(rest)]) {
      hits.markCandidate(position, false);
    }
  }

  std::vector<std::uint32_t> words;
  for (std::uint32_t index = 0; index < queryTokens.size(); ++index) {
    const std::string_view token = queryTokens[index];
    const auto suffixText = [this](const Suffix& suffix) {
      return words_.text(suffix.word).substr(suffix.offset);
    };
    words.clear();
    auto it = std::lower_bound(
        suffixes_.begin(), suffixes_.end(), token,
        [&](const Suffix& suffix, std::string_view text) { return suffixText(suffix) < text; });
    for (; it != suffixes_.end() && suffixText(*it).starts_with(token); ++it) {
      words.push_back(it->word);
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    const std::uint32_t mark = index + 1;
    for (const std::uint32_t word : words) {
      for (const std::uint32_t position : nameWordPostings_.of(word)) {
        QueryHits::EntryCounts& entry = hits.touch(position);
        if (entry.nameMark != mark) {
          entry.nameMark = mark;
          ++entry.nameHits;
        }
      }
      for (const std::uint32_t position : descWordPostings_.of(word)) {
        QueryHits::EntryCounts& entry = hits.touch(position);
        if (entry.descMark != mark) {
          entry.descMark = mark;
          ++entry.descHits;
        }
      }
    }
  }
}

RankSignals RankingSnapshot::signalsOf(std::uint32_t position, const QueryHits& hits) const {
  const QueryHits::EntryCounts counts = hits.read(position);
  const ClusterMask clusters = clusterMask_[position];
  const int clusterUnion = bitCount(hits.clusters | clusters);
  const int clusterShared = bitCount(hits.clusters & clusters);
  const std::size_t tokenUnion = hits.tokenCount + tokenCount_[position] - counts.tokenHits;
  const auto queryTokens = static_cast<double>(hits.tokenCount);

  RankSignals signals;
  signals.clusterMatch =
      clusterUnion == 0 ? 0.0
                        : static_cast<double>(clusterShared) / static_cast<double>(clusterUnion);
  signals.jaccard = tokenUnion == 0
                        ? 0.0
                        : static_cast<double>(counts.tokenHits) / static_cast<double>(tokenUnion);
  signals.nameSubstring = static_cast<double>(counts.nameHits) / queryTokens;
  signals.descSubstring = static_cast<double>(counts.descHits) / queryTokens;
  signals.usage = 0;
  // The order of the additions is part of the score: equal scores are ordered by name, so the
  // last bit matters.
  signals.raw =
      0.1 * signals.descSubstring +
      ((0.4 * signals.clusterMatch + 0.25 * signals.jaccard) + 0.25 * signals.nameSubstring);
  signals.raw += signals.usage;
  return signals;
}

SemanticSearchResult RankingSnapshot::resultFor(std::uint32_t position,
                                                const std::vector<std::string>& queryTokens,
                                                const QueryHits& hits) const {
  SemanticSearchResult result;
  result.tool = *tools_[position];
  result.signals = signalsOf(position, hits);
  result.score = result.confidence = confidenceOf(result.signals.raw);
  std::vector<std::string_view> shared;
  for (ClusterMask rest = hits.clusters & clusterMask_[position]; rest != 0; rest &= rest - 1) {
    shared.push_back(clusterNames()[std::countr_zero(rest)]);  // bit order is name order
  }
  result.reason = buildReason(shared, queryTokens, items_[position]->nameLower,
                              items_[position]->descLower, result.signals.raw);
  return result;
}

std::vector<SemanticSearchResult> RankingSnapshot::search(std::string_view query, int topK) const {
  const std::size_t limit = topK > 0 ? static_cast<std::size_t>(topK) : 0;
  const std::vector<std::string> queryTokens = tokenize(query);
  std::vector<SemanticSearchResult> results;
  if (queryTokens.empty()) {
    for (std::size_t position = 0; position < items_.size() && position < limit; ++position) {
      SemanticSearchResult head;
      head.tool = *tools_[position];
      head.score = head.confidence = kEmptyQueryScore;
      head.reason = kEmptyQueryReason;
      results.push_back(std::move(head));
    }
    return results;
  }
  if (limit == 0 || items_.empty()) return results;
  ensureCollation();

  ClusterMask queryClusters = 0;
  for (const std::string& token : queryTokens) queryClusters |= clusterBitOf(token);
  QueryHits hits(items_.size(), queryTokens.size(), queryClusters);
  collectHits(queryTokens, hits);

  ConfidenceCache confidence;
  TopK best(limit, items_.size());
  const auto offer = [&](std::uint32_t position) {
    const double raw = signalsOf(position, hits).raw;
    if (best.cannotEnter(raw)) return;
    best.offer({confidence(raw), collationRank_[position], position, raw});
  };
  std::vector<Ranked> ranked;
  if (!hits.candidates.empty()) {
    for (const std::uint32_t position : hits.candidates) offer(position);
    ranked = best.take();
  } else {
    // Nothing shares a token or an intent with the query, so every entry competes. Without a
    // shared token or cluster an entry scores above 0 only through a substring hit, and such an
    // entry has been touched; every other entry scores exactly 0 and, among equals, ranks by
    // collation and load order, the order of byCollation_. So the touched entries are ranked
    // and the rest of the list is filled from byCollation_, which gives the same list as
    // scoring all of them.
    for (const std::uint32_t position : hits.touched) offer(position);
    ranked = best.take();
    for (std::size_t i = 0; ranked.size() < limit && i < byCollation_.size(); ++i) {
      const std::uint32_t position = byCollation_[i];
      const QueryHits::EntryCounts counts = hits.read(position);
      if (counts.nameHits == 0 && counts.descHits == 0) {
        ranked.push_back({0.0, collationRank_[position], position, 0.0});
      }
    }
  }
  const std::size_t kept = ranked.size();
  results.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    results.push_back(resultFor(ranked[i].position, queryTokens, hits));
  }
  return results;
}

}  // namespace varno
