#include "QuorlMCPStore/Ranking/AnalysedTools.hpp"

#include "QuorlMCPStore/Process/WorkCounters.hpp"
#include "QuorlMCPStore/Ranking/RankingTokenizer.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

// Fills groups that share one vocabulary. Per word: its token (or -1) and the last item (by a
// stamp counted over all groups) that listed it as a name word and as a description word; per
// token: its cluster bit and the last item that counted it. The stamps make every list distinct
// without a set per item.
class AnalysedTools::Analyser {
 public:
  explicit Analyser(Vocabulary& vocabulary) : vocabulary_(vocabulary) {}

  void add(AnalysedTools& group, std::vector<IndexableTool> tools) {
    WorkCounters::countToolsAnalysed(tools.size());
    group.tools_ = std::move(tools);
    group.items_.resize(group.tools_.size());
    // About one word in seven bytes of text, so the list rarely moves while it fills.
    std::size_t textBytes = 0;
    for (const IndexableTool& tool : group.tools_) {
      textBytes += tool.name.size() + tool.description.size() + tool.serverName.size();
    }
    group.ids_.reserve(textBytes / 7 + group.tools_.size());
    for (std::size_t index = 0; index < group.tools_.size(); ++index) {
      const IndexableTool& tool = group.tools_[index];
      Item& item = group.items_[index];
      item.firstId = static_cast<std::uint32_t>(group.ids_.size());
      ++stamp_;
      itemTokens_.clear();
      item.nameLower = unicodeLowercase(tool.name);
      item.descLower = unicodeLowercase(tool.description);
      item.nameWords = indexText(group, item, item.nameLower, &nameStamp_);
      item.descWords = indexText(group, item, item.descLower, &descStamp_);
      // The server's words are tokens only.
      indexText(group, item, unicodeLowercase(tool.serverName), nullptr);
      item.tokenCount = static_cast<std::uint32_t>(itemTokens_.size());
      group.ids_.insert(group.ids_.end(), itemTokens_.begin(), itemTokens_.end());
    }
  }

 private:
  std::uint32_t internWord(std::string_view word) {
    const auto [id, added] = vocabulary_.words.intern(word);
    if (!added) return id;
    nameStamp_.push_back(0);
    descStamp_.push_back(0);
    std::int32_t tokenId = -1;
    if (const auto token = tokenForWord(word)) {
      const auto [tokenNumber, newToken] = vocabulary_.tokens.intern(*token);
      if (newToken) {
        tokenStamp_.push_back(0);
        const auto cluster = clusterOfToken(*token);
        tokenCluster_.push_back(cluster ? ClusterMask{1} << *cluster : 0);
      }
      tokenId = static_cast<std::int32_t>(tokenNumber);
    }
    wordToken_.push_back(tokenId);
    return id;
  }

  // Words of one character give no token and hold no query token (those have two or more).
  std::uint32_t indexText(AnalysedTools& group, Item& item, std::string_view lowered,
                          std::vector<std::uint32_t>* seen) {
    std::uint32_t listed = 0;
    forEachWord(lowered, [&](std::string_view word) {
      if (word.size() < 2) return;
      const std::uint32_t id = internWord(word);
      if (seen != nullptr && (*seen)[id] != stamp_) {
        (*seen)[id] = stamp_;
        group.ids_.push_back(id);
        ++listed;
      }
      const std::int32_t token = wordToken_[id];
      if (token < 0 || tokenStamp_[token] == stamp_) return;
      tokenStamp_[token] = stamp_;
      itemTokens_.push_back(static_cast<std::uint32_t>(token));
      item.clusters |= tokenCluster_[token];
    });
    return listed;
  }

  Vocabulary& vocabulary_;
  std::uint32_t stamp_ = 0;
  std::vector<std::int32_t> wordToken_;
  std::vector<std::uint32_t> nameStamp_, descStamp_, tokenStamp_;
  std::vector<ClusterMask> tokenCluster_;
  std::vector<std::uint32_t> itemTokens_;
};

AnalysedTools::AnalysedTools(std::shared_ptr<const Vocabulary> vocabulary)
    : vocabulary_(std::move(vocabulary)) {}

AnalysedTools::AnalysedTools(std::vector<IndexableTool> tools) {
  auto vocabulary = std::make_shared<Vocabulary>();
  Analyser(*vocabulary).add(*this, std::move(tools));
  vocabulary_ = std::move(vocabulary);
}

std::vector<std::shared_ptr<const AnalysedTools>> AnalysedTools::analyse(
    std::vector<std::vector<IndexableTool>> groups) {
  auto vocabulary = std::make_shared<Vocabulary>();
  Analyser analyser(*vocabulary);
  std::vector<std::shared_ptr<const AnalysedTools>> analysed;
  analysed.reserve(groups.size());
  for (auto& tools : groups) {
    auto group = std::shared_ptr<AnalysedTools>(new AnalysedTools(vocabulary));
    analyser.add(*group, std::move(tools));
    analysed.push_back(std::move(group));
  }
  return analysed;
}

}  // namespace varno
