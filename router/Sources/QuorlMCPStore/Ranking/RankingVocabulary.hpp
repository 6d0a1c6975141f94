#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace varno {

// The fixed word tables of the ranking index. They are built once per process on first use
// (function-local statics, so concurrent first use is safe) and never change afterwards.

inline constexpr int kClusterCount = 18;

// A set of clusters, one bit per cluster; bit i is clusterNames()[i].
using ClusterMask = std::uint32_t;

// Words that carry no meaning for ranking ("the", "with", contractions without apostrophes).
const std::unordered_set<std::string_view>& stopWords();
bool isStopWord(std::string_view word);

// The eighteen hand-made intents: cluster name → its words. No word is in two clusters and none
// is a stop word.
const std::map<std::string_view, std::vector<std::string_view>>& synonymClusters();

// The cluster names in ascending order, which is also their bit order in a ClusterMask.
const std::array<std::string_view, kClusterCount>& clusterNames();

// The cluster a token belongs to: a cluster name stands for itself, and every cluster word counts
// both as written and in the plural-stemmed form the tokenizer gives it ("repositories" also as
// "repositorie").
std::optional<int> clusterOfToken(std::string_view token);

}  // namespace varno
