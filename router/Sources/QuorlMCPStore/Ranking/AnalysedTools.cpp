#include "QuorlMCPStore/Ranking/AnalysedTools.hpp"

#include "QuorlMCPStore/Process/WorkCounters.hpp"
#include "QuorlMCPStore/Ranking/RankingTokenizer.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

AnalysedTools::AnalysedTools(std::vector<IndexableTool> tools) {
  WorkCounters::countToolsAnalysed(tools.size());
  items_.reserve(tools.size());

  // Per word: its token (or -1) and the last item (as its index + 1) that listed it as a name
  // word and as a description word; per token: its cluster bit and the last item that counted
  // it. The stamps make every list distinct without a set per item.
  std::vector<std::int32_t> wordToken;
  std::vector<std::uint32_t> nameStamp, descStamp, tokenStamp;
  std::vector<ClusterMask> tokenCluster;
  const auto internWord = [&](std::string_view word) -> std::uint32_t {
    const auto [id, added] = words_.intern(word);
    if (!added) return id;
    nameStamp.push_back(0);
    descStamp.push_back(0);
    std::int32_t tokenId = -1;
    if (const auto token = tokenForWord(word)) {
      const auto [tokenNumber, newToken] = tokens_.intern(*token);
      if (newToken) {
        tokenStamp.push_back(0);
        const auto cluster = clusterOfToken(*token);
        tokenCluster.push_back(cluster ? ClusterMask{1} << *cluster : 0);
      }
      tokenId = static_cast<std::int32_t>(tokenNumber);
    }
    wordToken.push_back(tokenId);
    return id;
  };

  std::vector<std::uint32_t> itemTokens;
  // About one word in seven bytes of text, so the list rarely moves while it fills.
  std::size_t textBytes = 0;
  for (const IndexableTool& tool : tools) {
    textBytes += tool.name.size() + tool.description.size() + tool.serverName.size();
  }
  ids_.reserve(textBytes / 7 + tools.size());

  for (IndexableTool& tool : tools) {
    const auto stamp = static_cast<std::uint32_t>(items_.size() + 1);
    // Made in place with the tool moved in: a default IndexableTool would draw an identifier.
    Item& item =
        items_.emplace_back(Item{.tool = std::move(tool), .nameLower = {}, .descLower = {}});
    item.firstId = static_cast<std::uint32_t>(ids_.size());
    itemTokens.clear();
    const auto countToken = [&](std::uint32_t word) {
      const std::int32_t token = wordToken[word];
      if (token < 0 || tokenStamp[token] == stamp) return;
      tokenStamp[token] = stamp;
      itemTokens.push_back(static_cast<std::uint32_t>(token));
      item.clusters |= tokenCluster[token];
    };
    // Words of one character give no token and hold no query token (those have two or more).
    const auto indexText = [&](std::string_view lowered, std::vector<std::uint32_t>* seen) {
      std::uint32_t listed = 0;
      forEachWord(lowered, [&](std::string_view word) {
        if (word.size() < 2) return;
        const std::uint32_t id = internWord(word);
        if (seen != nullptr && (*seen)[id] != stamp) {
          (*seen)[id] = stamp;
          ids_.push_back(id);
          ++listed;
        }
        countToken(id);
      });
      return listed;
    };
    item.nameLower = unicodeLowercase(item.tool.name);
    item.descLower = unicodeLowercase(item.tool.description);
    item.nameWords = indexText(item.nameLower, &nameStamp);
    item.descWords = indexText(item.descLower, &descStamp);
    indexText(unicodeLowercase(item.tool.serverName), nullptr);  // the server's words are tokens
    item.tokenCount = static_cast<std::uint32_t>(itemTokens.size());
    ids_.insert(ids_.end(), itemTokens.begin(), itemTokens.end());
  }
}

}  // namespace varno
