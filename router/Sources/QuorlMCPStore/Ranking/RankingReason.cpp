/*
 * Composes the explanation for one ranked item. Query tokens are sorted into those found in the
 * name and those found only in the description, then each non-empty group becomes one part of the
 * text.
 */
#include "QuorlMCPStore/Ranking/RankingReason.hpp"

namespace varno {
namespace {

constexpr std::size_t kQuotedTokenLimit = 3;

void appendPart(std::string& reason, std::string_view part) {
  if (!reason.empty()) reason += "; ";
  reason += part;
}

std::string quotedList(std::string_view lead, const std::vector<std::string_view>& tokens) {
  std::string part(lead);
  part += '\'';
  // Tokens past the third are dropped silently, in query order. Callers pass a non-empty list; an
  // empty one would leave a bare pair of quotes.
  for (std::size_t i = 0; i < tokens.size() && i < kQuotedTokenLimit; ++i) {
    if (i > 0) part += "', '";
    part += tokens[i];
  }
  part += '\'';
  return part;
}

}  // namespace

std::string buildReason(const std::vector<std::string_view>& sharedClusters,
                        const std::vector<std::string>& queryTokens, std::string_view nameLower,
                        std::string_view descLower, double raw) {
  std::vector<std::string_view> inName;
  std::vector<std::string_view> inDescriptionOnly;
  for (const std::string& token : queryTokens) {
    // The name is tried first, so a token present in both texts is reported once, under the name.
    if (nameLower.find(token) != std::string_view::npos) {
      inName.push_back(token);
    } else if (descLower.find(token) != std::string_view::npos) {
      inDescriptionOnly.push_back(token);
    }
  }
  std::string reason;
  if (!sharedClusters.empty()) {
    std::string part = "intent match: ";
    for (std::size_t i = 0; i < sharedClusters.size(); ++i) {
      if (i > 0) part += ", ";
      part += sharedClusters[i];
    }
    appendPart(reason, part);
  }
  if (!inName.empty()) appendPart(reason, quotedList("name contains ", inName));
  if (!inDescriptionOnly.empty()) {
    appendPart(reason, quotedList("description mentions ", inDescriptionOnly));
  }
  // Reached with no part written, so the raw score alone picks the wording.
  if (reason.empty()) return raw > 0 ? "weak lexical overlap" : "no strong signal (fallback)";
  return reason;
}

}  // namespace varno
