#include "QuorlMCP/Vault/SecretRedaction.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace varno {

std::string redactSecrets(std::string_view text, const std::set<std::string>& secrets) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // [begin, end) of each occurrence
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t at = text.find(secret); at != std::string_view::npos;
         at = text.find(secret, at + 1)) {
      spans.emplace_back(at, at + secret.size());
    }
  }
  if (spans.empty()) return std::string(text);
  // Longest first among spans starting at one place, so the merge below starts from the
  // widest occurrence.
  std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second > b.second;
  });

  std::string out;
  out.reserve(text.size());
  std::size_t written = 0;
  std::size_t i = 0;
  while (i < spans.size()) {
    const std::size_t begin = spans[i].first;
    std::size_t end = spans[i].second;
    // Merge every occurrence that overlaps the current one (touching is not overlapping).
    for (++i; i < spans.size() && spans[i].first < end; ++i) end = std::max(end, spans[i].second);
    out.append(text.substr(written, begin - written));
    out.append(kRedactedMarker);
    written = end;
  }
  out.append(text.substr(written));
  return out;
}

}  // namespace varno
