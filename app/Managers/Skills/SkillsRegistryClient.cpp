/*
 * Searches a skills directory over HTTP and fetches SKILL.md documents from the repositories that
 * the results name. A lookup goes from cheap to costly: fixed path patterns at HEAD, then a map
 * built from the repository's file tree, then its other branches up to a cap. Single and batch
 * lookups share these steps but treat branches differently: the single one retries the patterns
 * there, the batch one reads each branch's tree. A failed search request throws, while a failed
 * repository request counts as "not found" so that the next step can run. Ids, paths and refs must
 * pass the plain-path check before they are joined into an address.
 */
#include "Managers/Skills/SkillsRegistryClient.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "Managers/Network/CurlHttpGet.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Support/UrlText.hpp"
#include "Managers/Skills/SkillsWire.hpp"
#include "QuorlMCPStore/Text/GraphemeClusters.hpp"
#include "QuorlMCPStore/Text/TextJoin.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

// Caps the branches tried after HEAD has failed, since each one costs at least one more request;
// the branch listing itself may ask for up to 100.
constexpr std::size_t kMaxBranches = 20;
constexpr std::string_view kHead = "HEAD";

// A configured root with one closing "/" added or dropped; empty when none is configured.
std::string withSlash(const std::optional<std::string>& base) {
  // An empty result is how callers recognise a missing root, so a lone "/" must not be produced
  // here.
  if (!base || base->empty()) return {};
  return base->ends_with('/') ? *base : *base + '/';
}

std::string withoutSlash(const std::optional<std::string>& base) {
  if (!base) return {};
  // Drops every trailing slash, so "root//" becomes "root" and a suffix that starts with "/" can
  // be appended directly.
  std::string root = *base;
  while (root.ends_with('/')) root.pop_back();
  return root;
}

// Runs work(i) for i in [0, count) on at most `limit` threads at once.
template <typename Work>
void forEachConcurrently(std::size_t count, std::size_t limit, const Work& work) {
  // The shared counter hands out the work: next++ is atomic, so each index goes to exactly one
  // thread, and a thread that finishes early takes the next one. With count 3 and limit 8, three
  // threads start; with count 0, none do. The work must not let an exception escape, because one
  // leaving a thread's function terminates the process.
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < std::min(count, limit); ++w) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) work(i);
    });
  }
  // The threads hold references to next, count and work, so all must be joined before this frame
  // ends. Joining also makes their writes visible to the caller.
  for (auto& worker : workers) worker.join();
}

// Ids, tree paths and branch names come from other people's listings and repositories and are
// joined into request addresses unescaped; the transfer folds "." and ".." segments, so an id
// like "../../other/repo/HEAD/x" would fetch another repository's file. Only a relative path
// of plain segments, with nothing a URL would read as its own syntax, is ever joined.
bool isPlainRepositoryPath(std::string_view path) {
  if (path.empty()) return false;
  std::size_t start = 0;
  while (true) {
    // When no slash is left, find gives npos and min turns it into the path's size, which marks
    // the last segment. For "a/" the second pass starts at the end and sees an empty segment, so a
    // trailing slash is refused just like "a//b" or "/a".
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == path.size()) break;
    start = slash + 1;
  }
  return std::none_of(path.begin(), path.end(), [](char c) {
    // Without the unsigned cast, bytes of 0x80 and above could be negative where char is signed,
    // and would fall under the control-character test; UTF-8 names would then be refused.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f || c == '\\' || c == '?' || c == '#' || c == '%';
  });
}

// A skill id that may be fetched; a refused one is logged.
bool acceptedSkillId(const std::string& owner, const std::string& repo, const std::string& id) {
  if (isPlainRepositoryPath(id)) return true;
  // Dumping the id as JSON quotes it and escapes control characters, so it cannot break up the log
  // line. The replace handler substitutes invalid UTF-8, where the default handler would throw.
  appLog("SkillsRegistryClient: refused skill id " +
         nlohmann::json(id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         " listed for " + owner + "/" + repo);
  return false;
}

// Returns the ids with no entry in results, in their original order, repeated ids included.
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
  // Status 0 means that no request was made.
  return SkillsError(Kind::badURL, 0, "Could not build the " + std::string(host) + " request URL.");
}

SkillsRegistryClient::SkillsRegistryClient(const Endpoints& endpoints, HttpGet& http)
    : searchBase_(endpoints.skillsSearchBaseURL
                      ? withoutSlash(endpoints.skillsSearchBaseURL) + "/api/search"
                      : std::string()),
      restBase_(withoutSlash(endpoints.codeHostAPIBaseURL)),
      rawBase_(withSlash(endpoints.codeHostRawBaseURL)),
      webBase_(withSlash(endpoints.codeHostWebRoot)),
      http_(http) {}

SkillsRegistryClient& SkillsRegistryClient::shared() {
  // A function-local static is built on the first call, and C++ guarantees that this happens once
  // even if several threads arrive together.
  static SkillsRegistryClient client(Endpoints::shared(), CurlHttpGet::shared());
  return client;
}

std::string SkillsRegistryClient::searchHost() const {
  const auto parts = urlText::parse(searchBase_);
  if (parts && parts->host) return *parts->host;
  // No address is configured: the errors still say which service it is.
  return "skills search service";
}

std::string SkillsRegistryClient::repositoryAddress(const std::string& owner,
                                                    const std::string& repo,
                                                    const std::string& rest) const {
  return restBase_ + "/repos/" + owner + "/" + repo + rest;
}

// Gives the names a skill's directory may have, best guess first: the full id, then the part after
// its first dash. "acme-pdf-tools" gives "acme-pdf-tools" and "pdf-tools"; "pdf" and "pdf-" give
// only themselves.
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
  // Queries shorter than two characters after trimming return no listings and send no request.
  if (characterCount(trimmed) < 2) return {};
  const auto url = urlText::withQuery(searchBase_, {{"q", std::string(trimmed)}});
  if (!url) throw SkillsError::badURL(searchHost());
  const HttpReply reply = http_.get(*url);
  if (reply.status < 200 || reply.status > 299) {
    // A status of zero or below is reported as -1, so it differs from the 0 used for an address
    // that could not be built.
    throw SkillsError::badStatus(searchHost(), reply.status > 0 ? reply.status : -1);
  }
  const auto response = skillsWire::SearchResponse::fromJson(parseJson(reply.body));
  std::vector<SkillListing> listings;
  for (const auto& row : response.skills) {
    const auto source = SkillListing::ownerAndRepo(row.source);
    // A row is dropped when its source does not yield an owner and a repository, since there would
    // be nowhere to fetch the skill from.
    if (!source) continue;
    listings.push_back(
        {row.id, source->first, source->second, row.skillId, row.name, row.installs});
  }
  return listings;
}

// Turns every failure into nullopt: an address that does not parse, an exception from the
// transfer, or any status but 200. Callers cannot tell a missing file from a network error, and
// simply try their next option.
std::optional<std::string> SkillsRegistryClient::fetchOK(const std::string& url) const {
  // Joined addresses are not escaped: one that does not form a URL is never sent.
  if (!urlText::parse(url)) return std::nullopt;
  try {
    HttpReply reply = http_.get(url);
    if (reply.status != 200) return std::nullopt;
    return std::move(reply.body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Splits a document into lower-cased header keys with their values, and a trimmed body. A text
// that does not open with "---", or whose header is never closed, comes back whole as the body
// with no keys, only its CRLF line ends changed to LF.
SkillsRegistryClient::Frontmatter SkillsRegistryClient::parseFrontmatter(std::string_view text) {
  std::string normalised;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    normalised += text[i];
  }
  Frontmatter noHeader{{}, normalised};
  if (!normalised.starts_with("---\n")) return noHeader;
  // The lines are views into normalised, which must stay alive and unchanged until parsing ends.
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
    // The closing marker is tested before anything else, and returning here is the only way
    // collected keys reach the caller.
    if (trimSpacesAndTabs(line) == "---") {
      parsed.body = std::string(
          trimWhitespaceAndNewlines(joinText(lines.begin() + index + 1, lines.end(), "\n")));
      return parsed;
    }
    const std::size_t colon = line.find(':');
    // Lines without a colon, and lines that start with a space such as nested entries, are
    // skipped. Only the first colon splits a line, so "name: a: b" gives the value "a: b".
    if (colon == std::string_view::npos || line.starts_with(' ')) {
      ++index;
      continue;
    }
    const std::string key = unicodeLowercase(trimSpacesAndTabs(line.substr(0, colon)));
    std::string value(trimSpacesAndTabs(line.substr(colon + 1)));
    ++index;
    // A block marker means that the value is on the following lines. Both styles are folded the
    // same way: pieces are trimmed and joined with spaces, so "description: >" followed by "
    // Reads" and "  files" gives "Reads files".
    if (value == ">" || value == "|" || value == ">-" || value == "|-") {
      std::vector<std::string_view> pieces;
      for (; index < lines.size(); ++index) {
        const std::string_view piece = trimSpacesAndTabs(lines[index]);
        // The block ends at a closing marker or at the first non-blank line without a leading
        // space. That line is not consumed, so the outer loop handles it as the marker or the next
        // key.
        if (piece == "---" || (!lines[index].starts_with(' ') && !piece.empty())) break;
        pieces.push_back(piece);
      }
      value = std::string(trimWhitespaceAndNewlines(joinText(pieces, " ")));
    } else if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // A repeated key keeps its last value.
    if (!key.empty()) parsed.meta[key] = value;
  }
  return noHeader;
}

std::optional<SkillDetail> SkillsRegistryClient::fetchRaw(const std::string& owner,
                                                          const std::string& repo,
                                                          const std::string& path,
                                                          const std::string& ref) const {
  if (rawBase_.empty() || !isPlainRepositoryPath(path) || !isPlainRepositoryPath(ref)) {
    return std::nullopt;
  }
  auto text = fetchOK(rawBase_ + owner + "/" + repo + "/" + ref + "/" + path);
  // An empty or non-UTF-8 file counts as not found, so the search for the skill goes on.
  if (!text || text->empty() || !isValidUtf8(*text)) return std::nullopt;
  auto header = parseFrontmatter(*text);
  const auto entry = [&](const char* key) -> std::optional<std::string> {
    const auto found = header.meta.find(key);
    if (found == header.meta.end()) return std::nullopt;
    return found->second;
  };
  SkillDetail detail;
  // The path stands in only when the header has no name key; a key that is present but empty gives
  // an empty name.
  detail.name = entry("name").value_or(path);
  detail.description = entry("description").value_or("");
  detail.author = entry("author");
  detail.version = entry("version");
  detail.instructions = std::move(header.body);
  // Moving the text out has to come after parseFrontmatter, which reads it.
  detail.raw = std::move(*text);
  std::string sourceURL = webBase_ + owner + "/" + repo + "/blob/" + ref + "/" + path;
  // The link is optional: without a web root, or when the joined text does not parse, the detail
  // is still returned without it.
  if (!webBase_.empty() && urlText::parse(sourceURL)) detail.sourceURL = std::move(sourceURL);
  return detail;
}

// Tries every pattern for the full id before any for its shortened form, one request at a time,
// and stops at the first document found.
std::optional<SkillDetail> SkillsRegistryClient::fetchFromPatterns(const std::string& owner,
                                                                   const std::string& repo,
                                                                   const std::string& skillId,
                                                                   const std::string& ref) const {
  for (const auto& candidate : idCandidates(skillId)) {
    for (const std::string_view pattern : pathPatterns) {
      std::string path(pattern);
      // Each pattern must contain "%@". Without it find gives npos, and replace throws
      // std::out_of_range.
      path.replace(path.find("%@"), 2, candidate);
      if (auto detail = fetchRaw(owner, repo, path, ref)) return detail;
    }
  }
  return std::nullopt;
}

// Maps the name of the directory that holds each SKILL.md to the file's full path at the given
// ref. Any failure gives an empty map, which callers treat as no matches.
std::map<std::string, std::string> SkillsRegistryClient::skillPathMap(
    const std::string& owner, const std::string& repo, const std::string& ref) const {
  if (!isPlainRepositoryPath(ref)) return {};
  const auto body = fetchOK(repositoryAddress(owner, repo, "/git/trees/" + ref + "?recursive=1"));
  if (!body) return {};
  skillsWire::TreeResponse response;
  try {
    response = skillsWire::TreeResponse::fromJson(parseJson(*body));
  } catch (const std::exception&) {
    return {};
  }
  std::map<std::string, std::string> map;
  for (const auto& [path] : response.tree) {
    if (!path.ends_with("/SKILL.md") || !isPlainRepositoryPath(path)) continue;
    std::vector<std::string_view> parts;
    std::string_view rest = path;
    while (!rest.empty()) {
      const std::size_t slash = std::min(rest.find('/'), rest.size());
      if (slash > 0) parts.push_back(rest.substr(0, slash));
      // The last segment has no slash after it, so the step is capped at what remains;
      // remove_prefix must not go past the end of the view.
      rest.remove_prefix(std::min(slash + 1, rest.size()));
    }
    if (parts.size() < 2) continue;
    // The key is the second-last segment: "skills/pdf/SKILL.md" is stored under "pdf". emplace
    // does not overwrite, so when two directories share a name, the one listed first in the tree
    // wins.
    map.emplace(std::string(parts[parts.size() - 2]), path);
  }
  return map;
}

std::vector<std::string> SkillsRegistryClient::branches(const std::string& owner,
                                                        const std::string& repo) const {
  const auto body = fetchOK(repositoryAddress(owner, repo, "/branches?per_page=100"));
  if (!body) return {};
  std::vector<skillsWire::BranchName> replied;
  try {
    replied = skillsWire::BranchName::listFromJson(parseJson(*body));
  } catch (const std::exception&) {
    return {};
  }
  std::vector<std::string> names;
  for (auto& [name] : replied) {
    if (name != "main" && name != "master" && isPlainRepositoryPath(name)) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

std::optional<std::string> SkillsRegistryClient::repoDescription(const std::string& owner,
                                                                 const std::string& repo) const {
  const auto body = fetchOK(repositoryAddress(owner, repo));
  if (!body) return std::nullopt;
  std::optional<std::string> description;
  try {
    description = skillsWire::RepoInfo::fromJson(parseJson(*body)).description;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!description) return std::nullopt;
  const std::string_view trimmed = trimWhitespaceAndNewlines(*description);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Returns the first document found, going through HEAD patterns, the HEAD tree and then the
// patterns on each other branch. The order matters because a copy at HEAD must win over one on a
// side branch.
std::optional<SkillDetail> SkillsRegistryClient::fetchDetail(const SkillListing& listing) const {
  if (!acceptedSkillId(listing.owner, listing.repo, listing.skillId)) return std::nullopt;
  const std::string head(kHead);
  if (auto detail = fetchFromPatterns(listing.owner, listing.repo, listing.skillId, head)) {
    return detail;
  }
  const auto map = skillPathMap(listing.owner, listing.repo, head);
  for (const auto& candidate : idCandidates(listing.skillId)) {
    const auto path = map.find(candidate);
    if (path == map.end()) continue;
    if (auto detail = fetchRaw(listing.owner, listing.repo, path->second, head)) return detail;
    // Only the first candidate present in the map is fetched; if that fails, the lookup moves on
    // to the branches.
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

// Fills in results for the missed ids from one ref's tree: one request for the tree, then one for
// each id that matches a directory in it. Ids without a match are left for the caller to try on
// another ref.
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
        // One path per id is enough, and the full id comes before the shortened one.
        break;
      }
    }
  }
  std::vector<std::optional<SkillDetail>> found(work.size());
  forEachConcurrently(work.size(), maxConcurrentRequests, [&](std::size_t i) {
    // Each worker writes only its own element of found, so no lock is needed; results is touched
    // only after all workers have joined. The HTTP client does get called from several threads at
    // once.
    found[i] = fetchRaw(owner, repo, work[i].second, ref);
  });
  for (std::size_t i = 0; i < work.size(); ++i) {
    if (found[i]) results.insert_or_assign(work[i].first, std::move(*found[i]));
  }
}

// Looks up many ids of one repository and returns a map that holds only those found. Refused ids
// and ids without a document are simply absent.
std::map<std::string, SkillDetail> SkillsRegistryClient::fetchDetails(
    const std::string& owner, const std::string& repo,
    const std::vector<std::string>& requestedIds) const {
  std::map<std::string, SkillDetail> results;
  std::vector<std::string> skillIds;
  for (const auto& id : requestedIds) {
    if (acceptedSkillId(owner, repo, id)) skillIds.push_back(id);
  }
  if (skillIds.empty()) return results;
  const std::string head(kHead);
  // Sized up front so that workers can fill their slots without the vector reallocating.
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
    // Recomputed for each branch so that ids found on an earlier one are not fetched again, and
    // their documents are not replaced by a later branch's copy.
    const auto missed = misses(skillIds, results);
    if (missed.empty()) break;
    resolveMisses(results, owner, repo, missed, names[i]);
  }
  return results;
}

}  // namespace varno
