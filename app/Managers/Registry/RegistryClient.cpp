/*
 * Queries the registry's server list and turns its replies into the application's server records.
 * The list calls build their query items and pass them to get(), which makes the request, checks
 * the status and decodes the body; convert() then maps the wire entries. The exact-name, package
 * and host lookups filter the returned page themselves, because a search can also return other
 * servers. The featured manifest has its own address and bypasses get().
 */
#include "Managers/Registry/RegistryClient.hpp"

#include <algorithm>
#include <map>

#include "Managers/Network/CurlHttpGet.hpp"
#include "QuorlMCPStore/Text/InternetDateTime.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "Support/UrlText.hpp"

namespace varno {
namespace {

bool isSuccess(long status) { return status >= 200 && status <= 299; }

}  // namespace

// `http` is kept by reference and must outlive the client. An empty `now` is replaced here, so
// now_ can be called without a check.
RegistryClient::RegistryClient(std::string base, HttpGet& http, Endpoints endpoints, Clock now)
    : base_(std::move(base)),
      http_(http),
      endpoints_(std::move(endpoints)),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {}

RegistryClient& RegistryClient::shared() {
  static RegistryClient client(Endpoints::shared().registryServersURL, CurlHttpGet::shared());
  return client;
}

// The status is checked before the body is parsed, so an error page is reported by its HTTP status
// and not as a decoding failure.
RegistryListResponse RegistryClient::get(const QueryItems& items) {
  const auto url = urlText::withQuery(base_, items);
  if (!url) throw RegistryError::badURL();
  const HttpReply reply = http_.get(*url);
  if (!isSuccess(reply.status)) throw RegistryError::badStatus(reply.status > 0 ? reply.status : -1);
  return RegistryListResponse::fromJson(parseJson(reply.body));
}

std::vector<RegistryServer> RegistryClient::convert(const RegistryListResponse& response) const {
  std::vector<RegistryServer> servers;
  servers.reserve(response.servers.size());
  for (const auto& entry : response.servers) {
    servers.push_back(RegistryServer::from(entry, endpoints_));
  }
  return servers;
}

RegistryClient::Page RegistryClient::search(const std::string& query,
                                            const std::optional<std::string>& cursor,
                                            std::int64_t limit) {
  QueryItems items{{"limit", std::to_string(limit)}};
  const std::string term(trimWhitespaceAndNewlines(query));
  if (!term.empty()) items.emplace_back("search", term);
  if (cursor) items.emplace_back("cursor", *cursor);
  const auto response = get(items);
  Page page{convert(response), std::nullopt};
  // Without metadata the cursor stays empty, which tells the caller there is no further page to
  // ask for.
  if (response.metadata) page.nextCursor = response.metadata->nextCursor;
  return page;
}

// Looks at one page of at most 10 requested entries; nullopt means the exact name was not on it,
// while a failed request throws.
std::optional<std::string> RegistryClient::latestVersion(const std::string& name) {
  for (const auto& entry : get({{"search", name}, {"version", "latest"}, {"limit", "10"}}).servers) {
    if (entry.server.name == name) return entry.server.version;
  }
  return std::nullopt;
}

std::optional<RegistryServer> RegistryClient::fetchExact(const std::string& name) {
  for (const auto& entry : get({{"search", name}, {"version", "latest"}, {"limit", "20"}}).servers) {
    if (entry.server.name == name) return RegistryServer::from(entry, endpoints_);
  }
  return std::nullopt;
}

std::vector<RegistryServer> RegistryClient::recentlyUpdated(std::int64_t sinceDays,
                                                            std::int64_t limit) {
  // Whole seconds, counted back in days of 86400 seconds: 7 days are 604800 seconds.
  const auto cutoff = std::chrono::floor<std::chrono::seconds>(now_()) -
                      std::chrono::seconds(sinceDays * 86400);
  const auto response = get({{"updated_since", internetDateTime::format(cutoff)},
                             {"version", "latest"},
                             {"limit", "100"}});
  std::vector<RegistryServer> servers;
  // Each name's index in `servers`. Entries are replaced in place and not removed while the loop
  // runs, so the indexes stay right.
  std::map<std::string, std::size_t> positions;
  for (auto& server : convert(response)) {
    if (!server.package && !server.remote) continue;
    // If "x" arrives first as an older entry it takes slot 0; a later "x" marked latest replaces
    // slot 0, and further entries of "x" are dropped.
    const auto [found, inserted] = positions.emplace(server.name, servers.size());
    if (inserted) {
      servers.push_back(std::move(server));
    } else if (server.isLatest && !servers[found->second].isLatest) {
      servers[found->second] = std::move(server);
    }
  }
  // Newest first; a server without a date counts as the distant past.
  std::stable_sort(servers.begin(), servers.end(),
                   [](const RegistryServer& a, const RegistryServer& b) {
                     // Two undated servers compare as equal, so the stable sort keeps them in the
                     // order they were collected.
                     if (!b.updatedAt) return a.updatedAt.has_value();
                     return a.updatedAt && *a.updatedAt > *b.updatedAt;
                   });
  // Cut after sorting, so the newest remain. A negative limit leaves the list whole.
  if (limit >= 0 && servers.size() > static_cast<std::size_t>(limit)) {
    servers.resize(static_cast<std::size_t>(limit));
  }
  return servers;
}

std::optional<FeaturedManifest> RegistryClient::fetchFeaturedManifest() {
  if (!endpoints_.featuredManifestURL || !urlText::parse(*endpoints_.featuredManifestURL)) {
    return std::nullopt;
  }
  try {
    const HttpReply reply = http_.get(*endpoints_.featuredManifestURL);
    if (!isSuccess(reply.status)) return std::nullopt;
    return FeaturedManifest::fromJson(parseJson(reply.body));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<RegistryServer> RegistryClient::findInstalled(
    const std::optional<std::string>& packageIdentifier,
    const std::optional<std::string>& urlHost) {
  const std::string term = packageIdentifier ? *packageIdentifier : urlHost.value_or("");
  if (term.empty()) return std::nullopt;
  // One page serves both comparisons below. The whole page is searched for the package first, so a
  // host match cannot win over a package match further down.
  const auto servers = convert(get({{"search", term}, {"version", "latest"}, {"limit", "50"}}));
  if (packageIdentifier) {
    const auto wanted = unicodeLowercase(*packageIdentifier);
    for (const auto& server : servers) {
      if (server.package && unicodeLowercase(server.package->identifier) == wanted) return server;
    }
  }
  if (urlHost) {
    const auto wanted = unicodeLowercase(*urlHost);
    for (const auto& server : servers) {
      if (!server.remote) continue;
      // A remote whose address does not parse or has no host is passed over.
      const auto url = urlText::parse(server.remote->url);
      if (url && url->host && unicodeLowercase(*url->host) == wanted) return server;
    }
  }
  return std::nullopt;
}

// Returns the page unfiltered; the caller has to check that a result really belongs to the brand.
std::vector<RegistryServer> RegistryClient::searchBrand(const std::string& brand) {
  return convert(get({{"search", brand}, {"version", "latest"}, {"limit", "50"}}));
}

}  // namespace varno
