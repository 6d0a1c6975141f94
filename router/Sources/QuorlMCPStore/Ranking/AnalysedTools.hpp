#pragma once

#include <cstddef>
#include <cstdint>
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
// clusters. Words and tokens are numbered within the group. The group never changes once made,
// so every index that holds its items shares it: a catalogue that changed in one server analyses
// that server's tools again and reuses everyone else's as they are. Joining groups into one
// index costs a lookup per distinct word of a group instead of a pass over every text.
class AnalysedTools {
 public:
  struct Item {
    IndexableTool tool;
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

  explicit AnalysedTools(std::vector<IndexableTool> tools);

  AnalysedTools(const AnalysedTools&) = delete;
  AnalysedTools& operator=(const AnalysedTools&) = delete;

  std::size_t size() const { return items_.size(); }
  const Item& item(std::size_t index) const { return items_[index]; }

  // The group's distinct words of two or more characters (of names, descriptions and server
  // names) and its distinct tokens, by their numbers within the group.
  const InternedWords& words() const { return words_; }
  const InternedWords& tokens() const { return tokens_; }

  // An item's distinct name words, description words (group numbers of words()) and tokens
  // (group numbers of tokens()).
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
  std::vector<Item> items_;
  InternedWords words_;
  InternedWords tokens_;
  std::vector<std::uint32_t> ids_;
};

}  // namespace varno
