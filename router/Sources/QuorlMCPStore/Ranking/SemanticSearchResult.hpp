#pragma once

#include <string>

#include "QuorlMCPStore/Ranking/IndexableTool.hpp"

namespace varno {

// The parts of one score, kept so a caller can show why an item ranked where it did.
struct RankSignals {
  double clusterMatch = 0;   // overlap of intents (synonym clusters), as a Jaccard ratio
  double jaccard = 0;        // overlap of tokens
  double nameSubstring = 0;  // share of query tokens found inside the lower-cased name
  double descSubstring = 0;  // share of query tokens found inside the lower-cased description
  double usage = 0;          // kept for the score's shape; always 0
  double raw = 0;            // the weighted mix before it becomes a confidence

  friend bool operator==(const RankSignals&, const RankSignals&) = default;
};

// One ranked hit. `score` and `confidence` are always equal (0 to 1); its identity is tool.id.
struct SemanticSearchResult {
  IndexableTool tool;
  double score = 0;
  double confidence = 0;
  std::string reason;
  RankSignals signals;

  const std::string& id() const { return tool.id; }
};

// A confidence (0 to 1) as a whole percentage, truncated toward zero.
inline long long confidencePercent(double confidence) {
  return static_cast<long long>(confidence * 100);
}

}  // namespace varno
