#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Support/Endpoints.hpp"
#include "Managers/Network/HttpGet.hpp"
#include "Managers/Registry/FeaturedManifest.hpp"
#include "Managers/Registry/RegistryError.hpp"
#include "Models/RegistryServer.hpp"
#include "Models/RegistryWire.hpp"

namespace varno {

// The application's client of the public MCP registry's list endpoint. It keeps nothing between
// calls (no cache, no paging memory, no retry): every call is one GET, or none where noted.
// Calls block and are safe from any thread, several at once.
//
// The throwing calls pass on RegistryError, the requester's HTTPRequestError and the reply's
// RecordDecodeError unchanged; a page with one server that does not decode fails whole.
class RegistryClient {
 public:
  struct Page {
    std::vector<RegistryServer> servers;  // in the registry's order
    std::optional<std::string> nextCursor;
  };

  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // `base` is the server-list address ("…/v0/servers"); `endpoints` also names the featured
  // manifest and the icon services of the servers made; `now` defaults to the system clock.
  RegistryClient(std::string base, HttpGet& http, Endpoints endpoints = Endpoints::shared(),
                 Clock now = {});

  // The application's client, over the shared endpoints and requester.
  static RegistryClient& shared();

  // The services the servers made by this client point at.
  const Endpoints& endpoints() const { return endpoints_; }

  // limit, then search (trimmed; only when not empty), then cursor (only when given).
  Page search(const std::string& query, const std::optional<std::string>& cursor,
              std::int64_t limit);
  // The version of the first returned server named exactly `name`.
  std::optional<std::string> latestVersion(const std::string& name);
  std::optional<RegistryServer> fetchExact(const std::string& name);
  // Installable servers updated in the last `sinceDays` days, one per name (a latest entry
  // replaces an earlier one that is not), newest first, at most `limit`.
  std::vector<RegistryServer> recentlyUpdated(std::int64_t sinceDays, std::int64_t limit);
  // Never throws: any failure, or no manifest address, gives nothing.
  std::optional<FeaturedManifest> fetchFeaturedManifest();
  // The server whose package is `packageIdentifier` (letter case aside), else whose remote's
  // host is `urlHost`. Searches by the package identifier when given (even empty), else by the
  // host; an empty term asks nothing and finds nothing.
  std::optional<RegistryServer> findInstalled(const std::optional<std::string>& packageIdentifier,
                                              const std::optional<std::string>& urlHost);
  // Every server of one page searched by the brand word.
  std::vector<RegistryServer> searchBrand(const std::string& brand);

 private:
  using QueryItems = std::vector<std::pair<std::string, std::string>>;

  RegistryListResponse get(const QueryItems& items);
  std::vector<RegistryServer> convert(const RegistryListResponse& response) const;

  std::string base_;
  HttpGet& http_;
  Endpoints endpoints_;
  Clock now_;
};

}  // namespace varno
