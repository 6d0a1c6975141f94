#include "Managers/Skills/SkillsRegistryClient.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "QuorlMCPStore/GraphemeClusters.hpp"
#include "QuorlMCPStore/RecordCoding.hpp"
#include "QuorlMCPStore/RecordDecodeError.hpp"
#include "QuorlMCPStore/TextJoin.hpp"
#include "QuorlMCPStore/UnicodeText.hpp"

namespace varno {
namespace {

constexpr std::size_t kMaxBranches = 20;
constexpr std::string_view kHead = "HEAD";

std::string withSlash(std::string base) {
  if (!base.ends_with('/')) base += '/';
  return base;
}

std::string withoutSlash(std::string base) {
  while (base.ends_with('/')) base.pop_back();
  return base;
}

// A query value with every byte but the unreserved characters percent-encoded.
std::string encodeQueryValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  return encoded;
}

// Runs work(i) for i in [0, count) on at most `limit` threads at once.
template <typename Work>
void forEachConcurrently(std::size_t count, std::size_t limit, const Work& work) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < std::min(count, limit); ++w) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) work(i);
    });
  }
  for (auto& worker : workers) worker.join();
}

std::vector<std::string> misses(const std::vector<std::string>& skillIds,
                                const std::map<std::string, SkillDetail>& results) {
  std::vector<std::string> missed;
  for (const auto& id : skillIds) {
    if (!results.count(id)) missed.push_back(id);
  }
  return missed;
}

}  // namespace

SkillsRegistryClient::SkillsError::SkillsError(Kind kind, long status, const std::string& message)
    : std::runtime_error(message), kind_(kind), status_(status) {}

SkillsRegistryClient::SkillsError SkillsRegistryClient::SkillsError::badStatus(
    std::string_view host, long status) {
  return SkillsError(Kind::badStatus, status,
                     std::string(host) + " returned HTTP " + std::to_string(status) + ".");
}

SkillsRegistryClient::SkillsError SkillsRegistryClient::SkillsError::badURL(std::string_view host) {
  return SkillsError(Kind::badURL, 0, "Could not build the " + std::string(host) + " request URL.");
}

SkillsRegistryClient::SkillsRegistryClient(Bases bases, Get get)
    : bases_(std::move(bases)), get_(std::move(get)) {}

std::string SkillsRegistryClient::searchHost() const {
  std::string_view base = bases_.search;
  const std::size_t scheme = base.find("://");
  if (scheme == std::string_view::npos) return std::string(base);
  base.remove_prefix(scheme + 3);
  return std::string(base.substr(0, base.find_first_of(":/?#")));
}

std::vector<std::string> SkillsRegistryClient::idCandidates(std::string_view skillId) {
  std::vector<std::string> candidates;
  if (!skillId.empty()) candidates.emplace_back(skillId);
  const std::size_t dash = skillId.find('-');
  if (dash != std::string_view::npos) {
    const std::string_view rest = skillId.substr(dash + 1);
    if (!rest.empty() && rest != skillId) candidates.emplace_back(rest);
  }
  return candidates;
}

std::vector<SkillListing> SkillsRegistryClient::search(std::string_view query) const {
  const std::string_view trimmed = trimWhitespaceAndNewlines(query);
  if (characterCount(trimmed) < 2) return {};
  const std::string base = withoutSlash(bases_.search);
  if (!base.starts_with("http://") && !base.starts_with("https://")) {
    throw SkillsError::badURL(searchHost());
  }
  const Reply reply = get_(base + "/api/search?q=" + encodeQueryValue(trimmed));
  if (reply.status < 200 || reply.status > 299) {
    throw SkillsError::badStatus(searchHost(), reply.status);
  }
  using namespace coding;
  const AnyCodable json = parseJson(reply.body);
  requireObject(json, "");
  const AnyCodable& rows = requiredMember(json, "skills", "");
  if (!rows.is_array()) throw RecordDecodeError("skills is not an array");
  std::vector<SkillListing> listings;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string path = "skills[" + std::to_string(i) + "]";
    requireObject(rows[i], path);
    SkillListing listing{requiredString(rows[i], "id", path), {}, {},
                         requiredString(rows[i], "skillId", path),
                         requiredString(rows[i], "name", path),
                         requiredInt64(rows[i], "installs", path)};
    const auto source = SkillListing::ownerAndRepo(requiredString(rows[i], "source", path));
    if (!source) continue;
    listing.owner = source->first;
    listing.repo = source->second;
    listings.push_back(std::move(listing));
  }
  return listings;
}

std::optional<std::string> SkillsRegistryClient::fetchOK(const std::string& url) const {
  try {
    Reply reply = get_(url);
    if (reply.status != 200) return std::nullopt;
    return std::move(reply.body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

SkillsRegistryClient::Frontmatter SkillsRegistryClient::parseFrontmatter(std::string_view text) {
  std::string normalised;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    normalised += text[i];
  }
  Frontmatter noHeader{{}, normalised};
  if (!normalised.starts_with("---\n")) return noHeader;
  std::vector<std::string_view> lines;
  std::string_view rest = normalised;
  for (std::size_t newline; (newline = rest.find('\n')) != std::string_view::npos;) {
    lines.push_back(rest.substr(0, newline));
    rest.remove_prefix(newline + 1);
  }
  lines.push_back(rest);
  if (lines.size() < 2) return noHeader;

  Frontmatter parsed;
  std::size_t index = 1;
  while (index < lines.size()) {
    const std::string_view line = lines[index];
    if (trimSpacesAndTabs(line) == "---") {
      parsed.body = std::string(
          trimWhitespaceAndNewlines(joinText(lines.begin() + index + 1, lines.end(), "\n")));
      return parsed;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || line.starts_with(' ')) {
      ++index;
      continue;
    }
    const std::string key = unicodeLowercase(trimSpacesAndTabs(line.substr(0, colon)));
    std::string value(trimSpacesAndTabs(line.substr(colon + 1)));
    ++index;
    if (value == ">" || value == "|" || value == ">-" || value == "|-") {
      std::vector<std::string_view> pieces;
      for (; index < lines.size(); ++index) {
        const std::string_view piece = trimSpacesAndTabs(lines[index]);
        if (piece == "---" || (!lines[index].starts_with(' ') && !piece.empty())) break;
        pieces.push_back(piece);
      }
      value = std::string(trimWhitespaceAndNewlines(joinText(pieces, " ")));
    } else if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (!key.empty()) parsed.meta[key] = value;
  }
  return noHeader;
}

std::optional<SkillDetail> SkillsRegistryClient::fetchRaw(const std::string& owner,
                                                          const std::string& repo,
                                                          const std::string& path,
                                                          const std::string& ref) const {
  auto text = fetchOK(withSlash(bases_.raw) + owner + "/" + repo + "/" + ref + "/" + path);
  if (!text || text->empty() || !isValidUtf8(*text)) return std::nullopt;
  auto header = parseFrontmatter(*text);
  const auto entry = [&](const char* key) -> std::optional<std::string> {
    const auto found = header.meta.find(key);
    if (found == header.meta.end()) return std::nullopt;
    return found->second;
  };
  SkillDetail detail;
  detail.name = entry("name").value_or(path);
  detail.description = entry("description").value_or("");
  detail.author = entry("author");
  detail.version = entry("version");
  detail.instructions = std::move(header.body);
  detail.raw = std::move(*text);
  detail.sourceURL = withSlash(bases_.web) + owner + "/" + repo + "/blob/" + ref + "/" + path;
  return detail;
}

std::optional<SkillDetail> SkillsRegistryClient::fetchFromPatterns(const std::string& owner,
                                                                   const std::string& repo,
                                                                   const std::string& skillId,
                                                                   const std::string& ref) const {
  for (const auto& candidate : idCandidates(skillId)) {
    for (const std::string_view pattern : pathPatterns) {
      std::string path(pattern);
      path.replace(path.find("%@"), 2, candidate);
      if (auto detail = fetchRaw(owner, repo, path, ref)) return detail;
    }
  }
  return std::nullopt;
}

std::map<std::string, std::string> SkillsRegistryClient::skillPathMap(const std::string& owner,
                                                                      const std::string& repo,
                                                                      const std::string& ref) const {
  const auto body = fetchOK(withoutSlash(bases_.rest) + "/repos/" + owner + "/" + repo +
                            "/git/trees/" + ref + "?recursive=1");
  if (!body) return {};
  std::vector<std::string> paths;
  try {
    const AnyCodable json = parseJson(*body);
    coding::requireObject(json, "");
    const AnyCodable& tree = coding::requiredMember(json, "tree", "");
    if (!tree.is_array()) return {};
    for (const auto& node : tree) {
      coding::requireObject(node, "tree");
      paths.push_back(coding::requiredString(node, "path", "tree"));
    }
  } catch (const std::exception&) {
    return {};
  }
  std::map<std::string, std::string> map;
  for (const auto& path : paths) {
    if (!path.ends_with("/SKILL.md")) continue;
    std::vector<std::string_view> parts;
    std::string_view rest = path;
    while (!rest.empty()) {
      const std::size_t slash = std::min(rest.find('/'), rest.size());
      if (slash > 0) parts.push_back(rest.substr(0, slash));
      rest.remove_prefix(std::min(slash + 1, rest.size()));
    }
    if (parts.size() < 2) continue;
    map.emplace(std::string(parts[parts.size() - 2]), path);
  }
  return map;
}

std::vector<std::string> SkillsRegistryClient::branches(const std::string& owner,
                                                        const std::string& repo) const {
  const auto body =
      fetchOK(withoutSlash(bases_.rest) + "/repos/" + owner + "/" + repo + "/branches?per_page=100");
  if (!body) return {};
  std::vector<std::string> names;
  try {
    const AnyCodable json = parseJson(*body);
    if (!json.is_array()) return {};
    for (const auto& branch : json) {
      coding::requireObject(branch, "branch");
      std::string name = coding::requiredString(branch, "name", "branch");
      if (name != "main" && name != "master") names.push_back(std::move(name));
    }
  } catch (const std::exception&) {
    return {};
  }
  return names;
}

std::optional<std::string> SkillsRegistryClient::repoDescription(const std::string& owner,
                                                                 const std::string& repo) const {
  const auto body = fetchOK(withoutSlash(bases_.rest) + "/repos/" + owner + "/" + repo);
  if (!body) return std::nullopt;
  try {
    const AnyCodable json = parseJson(*body);
    coding::requireObject(json, "");
    const auto description = coding::optionalString(json, "description", "");
    if (!description) return std::nullopt;
    const std::string_view trimmed = trimWhitespaceAndNewlines(*description);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<SkillDetail> SkillsRegistryClient::fetchDetail(const SkillListing& listing) const {
  const std::string head(kHead);
  if (auto detail = fetchFromPatterns(listing.owner, listing.repo, listing.skillId, head)) {
    return detail;
  }
  const auto map = skillPathMap(listing.owner, listing.repo, head);
  for (const auto& candidate : idCandidates(listing.skillId)) {
    const auto path = map.find(candidate);
    if (path == map.end()) continue;
    if (auto detail = fetchRaw(listing.owner, listing.repo, path->second, head)) return detail;
    break;
  }
  const auto names = branches(listing.owner, listing.repo);
  for (std::size_t i = 0; i < std::min(names.size(), kMaxBranches); ++i) {
    if (auto detail = fetchFromPatterns(listing.owner, listing.repo, listing.skillId, names[i])) {
      return detail;
    }
  }
  return std::nullopt;
}

void SkillsRegistryClient::resolveMisses(std::map<std::string, SkillDetail>& results,
                                         const std::string& owner, const std::string& repo,
                                         const std::vector<std::string>& missed,
                                         const std::string& ref) const {
  const auto map = skillPathMap(owner, repo, ref);
  if (map.empty()) return;
  std::vector<std::pair<std::string, std::string>> work;
  for (const auto& id : missed) {
    for (const auto& candidate : idCandidates(id)) {
      if (const auto path = map.find(candidate); path != map.end()) {
        work.emplace_back(id, path->second);
        break;
      }
    }
  }
  std::vector<std::optional<SkillDetail>> found(work.size());
  forEachConcurrently(work.size(), maxConcurrentRequests, [&](std::size_t i) {
    found[i] = fetchRaw(owner, repo, work[i].second, ref);
  });
  for (std::size_t i = 0; i < work.size(); ++i) {
    if (found[i]) results.insert_or_assign(work[i].first, std::move(*found[i]));
  }
}

std::map<std::string, SkillDetail> SkillsRegistryClient::fetchDetails(
    const std::string& owner, const std::string& repo,
    const std::vector<std::string>& skillIds) const {
  std::map<std::string, SkillDetail> results;
  if (skillIds.empty()) return results;
  const std::string head(kHead);
  std::vector<std::optional<SkillDetail>> found(skillIds.size());
  forEachConcurrently(skillIds.size(), maxConcurrentRequests, [&](std::size_t i) {
    found[i] = fetchFromPatterns(owner, repo, skillIds[i], head);
  });
  for (std::size_t i = 0; i < skillIds.size(); ++i) {
    if (found[i]) results.insert_or_assign(skillIds[i], std::move(*found[i]));
  }
  if (misses(skillIds, results).empty()) return results;

  // One tree per ref serves every id still missing.
  resolveMisses(results, owner, repo, misses(skillIds, results), head);
  if (misses(skillIds, results).empty()) return results;
  const auto names = branches(owner, repo);
  for (std::size_t i = 0; i < std::min(names.size(), kMaxBranches); ++i) {
    const auto missed = misses(skillIds, results);
    if (missed.empty()) break;
    resolveMisses(results, owner, repo, missed, names[i]);
  }
  return results;
}

}  // namespace varno
