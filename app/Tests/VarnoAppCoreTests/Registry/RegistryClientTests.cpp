/*
 * Drives the registry client against a loopback server with canned JSON and checks both sides: the
 * servers it hands back and the exact queries it sent. Small helpers build the records, and
 * replyWith sets what the registry path answers from then on. The server keeps its requests for
 * the length of a test, so the query lists cover all calls made so far, in order. Together the
 * tests cover searching, exact lookups, the recently updated list, matching an installed server
 * and the optional featured manifest.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Managers/Registry/RegistryError.hpp"
#include "QuorlMCP/Http/HTTPRequestError.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"
#include "Registry/RegistryFixture.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno::testing {
namespace {

// The rest is spliced in after the version, inside the server object, so it has to begin with a
// comma. The closing braces end that object and its wrapper.
std::string server(const std::string& name, const std::string& rest = "") {
  return R"({"server": {"name": ")" + name + R"(", "description": "d", "version": "1.0")" + rest +
         "}}";
}

// Adds an npm package, which makes the record installable, and places meta beside the server
// object. The meta argument must be a complete JSON object.
std::string installable(const std::string& name, const std::string& meta) {
  return R"({"server": {"name": ")" + name +
         R"(", "description": "d", "version": "1.0", "packages": [{"registryType": "npm",
         "identifier": ")" + name + R"("}]}, "_meta": {"io.modelcontextprotocol.registry/official": )" +
         meta + "}}";
}

std::vector<std::string> names(const std::vector<RegistryServer>& servers) {
  std::vector<std::string> result;
  for (const auto& server : servers) result.push_back(server.name);
  return result;
}

TEST_F(RegistryTest, SearchSendsTheTrimmedQueryAndGivesThePage) {
  replyWith(R"({"servers": [)" + server("a/weather") + "," + server("b/weather") +
            R"(], "metadata": {"nextCursor": "next", "count": 2}})");
  const auto page = client_.search(" weather ", std::nullopt, 30);
  EXPECT_THAT(names(page.servers), ElementsAre("a/weather", "b/weather"));
  EXPECT_EQ(page.nextCursor, "next");

  replyWith(R"({"servers": []})");
  // A query of nothing but white space is left out of the address altogether, and the cursor is
  // percent-encoded: the space becomes %20 and the ampersand %26, which would otherwise start a
  // new parameter.
  EXPECT_EQ(client_.search(" \n ", "c 1&", 30).nextCursor, std::nullopt);
  EXPECT_THAT(registry_.queries(kPath),
              ElementsAre("limit=30&search=weather", "limit=30&cursor=c%201%26"));
  EXPECT_EQ(headerValue(registry_.requests()[0].headers, "User-Agent"), "Varno/1.0.0");
}

TEST_F(RegistryTest, FailedRepliesThrowTheirOwnErrors) {
  replyWith("not found", 404);
  try {
    client_.search("x", std::nullopt, 10);
    FAIL() << "no error";
  } catch (const RegistryError& error) {
    EXPECT_STREQ(error.what(), "Registry returned HTTP 404.");
    EXPECT_EQ(error.status(), 404);
  }
  // The reply succeeds, but its record lacks the description that server() supplies, so the
  // failure comes from decoding and not from HTTP.
  replyWith(R"({"servers": [{"server": {"name": "a", "version": "1"}}]})");
  EXPECT_THROW(client_.searchBrand("a"), RecordDecodeError);

  // A refused connection passes on the HTTP client's own error, while an address that can't be
  // used at all, as below, is reported as a RegistryError.
  RegistryClient unreachable("http://127.0.0.1:1/v0/servers", http_, testEndpoints());
  EXPECT_THROW(unreachable.latestVersion("a"), HTTPRequestError);
  RegistryClient unusable("no url", http_, testEndpoints());
  EXPECT_THROW(unusable.latestVersion("a"), RegistryError);
}

TEST_F(RegistryTest, ExactLookupsMatchTheWholeNameWithCase) {
  // The near misses come first, one with a longer name and one differing in case, so a prefix
  // match or one that ignores case would return the wrong version.
  replyWith(R"({"servers": [)" + server("com.acme/weather-pro") + "," +
            server("com.acme/Weather", R"(, "version": "9")") + "," +
            R"({"server": {"name": "com.acme/weather", "description": "d", "version": "2.1"}}]})");
  EXPECT_EQ(client_.latestVersion("com.acme/weather"), "2.1");
  EXPECT_EQ(client_.latestVersion("com.acme/weath"), std::nullopt);
  EXPECT_EQ(client_.fetchExact("com.acme/weather")->version, "2.1");
  EXPECT_THAT(registry_.queries(kPath),
              ElementsAre("search=com.acme/weather&version=latest&limit=10",
                          "search=com.acme/weath&version=latest&limit=10",
                          "search=com.acme/weather&version=latest&limit=20"));
}

TEST_F(RegistryTest, RecentlyUpdatedKeepsInstallableLatestServersNewestFirst) {
  // The record without a package is dropped. For dup, the entry marked latest wins although the
  // other is newer. For twice, neither is marked and the first one stays: its 1 March date puts it
  // after dup, while 29 May would have put it at the top. A server without a date comes last.
  replyWith(R"({"servers": [)" + server("bare") + "," +
            installable("dup", R"({"isLatest": false, "updatedAt": "2026-05-01T00:00:00Z"})") + "," +
            installable("dup", R"({"isLatest": true, "updatedAt": "2026-04-01T00:00:00Z"})") + "," +
            installable("undated", R"({})") + "," +
            installable("new", R"({"updatedAt": "2026-05-20T00:00:00Z"})") + "," +
            installable("twice", R"({"isLatest": false, "updatedAt": "2026-03-01T00:00:00Z"})") +
            "," +
            installable("twice", R"({"isLatest": false, "updatedAt": "2026-05-29T00:00:00Z"})") +
            "]}");
  const auto servers = client_.recentlyUpdated(90, 24);
  EXPECT_THAT(names(servers), ElementsAre("new", "dup", "twice", "undated"));
  EXPECT_TRUE(servers[1].isLatest);
  // The lower bound is 90 days before 30 May 2026, 09:30, where the client's clock must stand. The
  // twice entry kept is dated a few hours before that bound, so the client leaves date filtering
  // to the registry. The request asks for 100 whatever the caller's limit.
  EXPECT_THAT(registry_.queries(kPath),
              ElementsAre("updated_since=2026-03-01T09:30:00Z&version=latest&limit=100"));
  // The limit cuts the list after filtering and sorting, so the two newest remain.
  EXPECT_THAT(names(client_.recentlyUpdated(90, 2)), ElementsAre("new", "dup"));
}

TEST_F(RegistryTest, FindInstalledMatchesThePackageThenTheHost) {
  replyWith(R"({"servers": [)" + server("a/one", R"(, "remotes": [{"url": "https://API.Example.com/mcp"}])") +
            "," + server("a/two", R"(, "packages": [{"registryType": "npm", "identifier": "@Acme/Weather"}])") +
            "]}");
  EXPECT_EQ(client_.findInstalled("", "api.example.com"), std::nullopt);
  EXPECT_EQ(client_.findInstalled(std::nullopt, std::nullopt), std::nullopt);
  // This has to be checked before the lookups below, since their requests are recorded as well.
  EXPECT_THAT(registry_.requests(), IsEmpty());

  EXPECT_EQ(client_.findInstalled("@acme/weather", std::nullopt)->name, "a/two");
  // The package is the search term when there is one, yet a result can still match by host, here
  // regardless of case.
  EXPECT_EQ(client_.findInstalled("nothing", "api.example.com")->name, "a/one");
  // Hosts are compared whole: example.com does not match its subdomain.
  EXPECT_EQ(client_.findInstalled(std::nullopt, "example.com"), std::nullopt);
  EXPECT_THAT(registry_.queries(kPath),
              ElementsAre("search=@acme/weather&version=latest&limit=50",
                          "search=nothing&version=latest&limit=50",
                          "search=example.com&version=latest&limit=50"));
}

TEST_F(RegistryTest, FeaturedManifestIsOptionalAndNeverThrows) {
  auto endpoints = testEndpoints();
  EXPECT_EQ(RegistryClient(registry_.url(kPath), http_, endpoints).fetchFeaturedManifest(),
            std::nullopt);
  endpoints.featuredManifestURL = registry_.url("/featured.json");
  RegistryClient client(registry_.url(kPath), http_, endpoints);
  // A failed status gives nothing even with a usable body, and so does a missing server list. The
  // title is optional, and an empty list still counts as a manifest.
  const std::vector<std::pair<LoopbackServer::Reply, std::optional<FeaturedManifest>>> cases{
      {{500, R"({"servers": ["a"]})"}, std::nullopt},
      {{200, R"({"title": "Picks"})"}, std::nullopt},
      {{200, R"({"servers": ["a", "b"]})"}, FeaturedManifest{std::nullopt, {"a", "b"}}},
      {{200, R"({"title": "Picks", "servers": []})"}, FeaturedManifest{"Picks", {}}},
  };
  for (const auto& [reply, manifest] : cases) {
    registry_.reply("/featured.json", reply);
    EXPECT_EQ(client.fetchFeaturedManifest(), manifest) << reply.body;
  }
  // One request for each case also shows that the first client, which had no manifest address,
  // sent none.
  EXPECT_EQ(registry_.requests().size(), cases.size());
}

}  // namespace
}  // namespace varno::testing
