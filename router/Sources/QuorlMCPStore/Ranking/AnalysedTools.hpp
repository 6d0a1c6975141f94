#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/Ranking/InternedWords.hpp"
#include "QuorlMCPStore/Ranking/RankingVocabulary.hpp"

namespace varno {

// What the ranking index learns from a group of items by reading their texts: each item's
// lower-cased name and description, the distinct words of each, its distinct tokens and their
// clusters. The group never changes once made, so every index that holds its items shares it: a
// catalogue that changed in one server analyses that server's tools again and reuses everyone
// else's as they are.
//
// Groups analysed together share one numbering of their words (a Vocabulary), so each distinct
// word is looked at once however many groups hold it, and an index joining the groups maps each
// vocabulary's words onto its own once, not each group's.
class AnalysedTools {
 public:
  // What was learned of one item.
  struct Item {
    std::string nameLower;
    std::string descLower;
    std::uint32_t tokenCount = 0;  // distinct tokens of name, description and server name
    ClusterMask clusters = 0;
    // Where this item's numbers lie in the group's list: name words, then description words,
    // then tokens.
    std::uint32_t firstId = 0;
    std::uint32_t nameWords = 0;
    std::uint32_t descWords = 0;
  };
  // The distinct words of two or more characters (of names, descriptions and server names) and
  // the distinct tokens of the groups analysed together.
  struct Vocabulary {
    InternedWords words;
    InternedWords tokens;
  };

  // Each list analysed as one group, all of them with one vocabulary.
  static std::vector<std::shared_ptr<const AnalysedTools>> analyse(
      std::vector<std::vector<IndexableTool>> groups);
  // One group with a vocabulary of its own.
  explicit AnalysedTools(std::vector<IndexableTool> tools);

  AnalysedTools(const AnalysedTools&) = delete;
  AnalysedTools& operator=(const AnalysedTools&) = delete;

  std::size_t size() const { return items_.size(); }
  const IndexableTool& tool(std::size_t index) const { return tools_[index]; }
  const Item& item(std::size_t index) const { return items_[index]; }
  const Vocabulary& vocabulary() const { return *vocabulary_; }

  // An item's distinct name words, description words (numbers of vocabulary().words) and tokens
  // (numbers of vocabulary().tokens).
  std::span<const std::uint32_t> nameWordsOf(const Item& item) const {
    return {ids_.data() + item.firstId, item.nameWords};
  }
  std::span<const std::uint32_t> descWordsOf(const Item& item) const {
    return {ids_.data() + item.firstId + item.nameWords, item.descWords};
  }
  std::span<const std::uint32_t> tokensOf(const Item& item) const {
    return {ids_.data() + item.firstId + item.nameWords + item.descWords, item.tokenCount};
  }

 private:
  class Analyser;
  explicit AnalysedTools(std::shared_ptr<const Vocabulary> vocabulary);

  std::vector<IndexableTool> tools_;  // as given, moved in whole
  std::vector<Item> items_;
  std::vector<std::uint32_t> ids_;
  std::shared_ptr<const Vocabulary> vocabulary_;
};

}  // namespace varno
