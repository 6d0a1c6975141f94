/*
 * Checks how a registry list reply in JSON becomes the server values the app shows, without any
 * HTTP. The tests write JSON fragments as text, entry() completes each one into a list element,
 * and page() wraps the elements in a reply, decodes it and converts each element with the made-up
 * endpoints. Results keep the order of the text, so a test picks its cases by index. Replies with
 * a flaw skip these helpers and go straight to the decoder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unordered_set>

#include "Models/DiscoverItem.hpp"
#include "Models/RegistryServer.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"
#include "Registry/RegistryFixture.hpp"

using ::testing::ElementsAre;

namespace varno::testing {
namespace {

// Checked while compiling: if the model stops meeting the concept, the build fails before a test
// can run.
static_assert(DiscoverItem<RegistryServer>);

// The key inside "_meta" under which the latest flag and the dates are looked up.
constexpr const char* kOfficial = "io.modelcontextprotocol.registry/official";

// `servers` is the inside of a JSON array, so several entries have to be joined with commas by the
// caller.
std::vector<RegistryServer> page(const std::string& servers) {
  std::vector<RegistryServer> result;
  // The loop runs over a member of a temporary reply, which the range reference keeps alive until
  // the loop ends.
  for (const auto& entry :
       RegistryListResponse::fromJson(parseJson(R"({"servers": [)" + servers + "]}")).servers) {
    result.push_back(RegistryServer::from(entry, testEndpoints()));
  }
  return result;
}

// `server` is spliced in right after the version, so it must be empty or start with a comma.
// `meta` is a complete JSON object, and when it is empty the "_meta" key is left out altogether.
std::string entry(const std::string& server, const std::string& meta = "") {
  return R"({"server": {"name": "com.acme/weather", "description": "d", "version": "1.0")" +
         server + "}" + (meta.empty() ? "" : R"(, "_meta": )" + meta) + "}";
}

TEST(RegistryModels, PackagesGiveTheCommandLine) {
  const auto servers = page(
      entry(R"(, "packages": [{"registryType": "NPM", "identifier": "@acme/w", "version": "2"}])") +
      "," +
      entry(R"(, "packages": [
        {"registryType": "cargo", "identifier": "skipped"},
        {"version": "3", "runtimeHint": "node"},
        {"registryType": "npm", "identifier": "I", "runtimeHint": "bunx",
         "runtimeArguments": [{"value": "A"}, {"name": "n"}, {"value": "B"}],
         "packageArguments": [{"type": "positional", "value": "C"}],
         "environmentVariables": [{"name": "K", "isSecret": true, "default": "x"}, {"name": "L"}]}]
      )"));
  ASSERT_TRUE(servers[0].package);
  // "NPM" picks npx whatever its case, yet registryType keeps the spelling of the reply. The
  // version stays out of the arguments.
  EXPECT_EQ(servers[0].package->command, "npx");
  EXPECT_THAT(servers[0].package->args, ElementsAre("@acme/w"));
  EXPECT_EQ(servers[0].package->registryType, "NPM");
  EXPECT_EQ(servers[0].package->version, "2");

  ASSERT_TRUE(servers[1].package);
  // The cargo package and the one without a registry type are passed over, so the third is used,
  // and its runtimeHint replaces the usual npx.
  EXPECT_EQ(servers[1].package->command, "bunx");
  // The order is runtime arguments, identifier, package arguments. The runtime argument "n" has no
  // value and is dropped, which leaves A, B, I, C.
  EXPECT_THAT(servers[1].package->args, ElementsAre("A", "B", "I", "C"));
  // The two flags are required and then secret, so K is an optional secret with the default "x",
  // and L has no default.
  EXPECT_EQ(servers[1].package->env,
            (std::vector<EnvRequirement>{{"K", "", false, true, "x"}, {"L", "", false, false, {}}}));

  const auto none = page(entry(R"(, "packages": [{"registryType": "cargo", "identifier": "x"}])"));
  EXPECT_FALSE(none[0].package);
  // Having no usable package is not enough to be remote-only: this server has no remote either.
  EXPECT_FALSE(none[0].isRemoteOnly);
}

TEST(RegistryModels, RemotesTheirHeadersAndTheRemoteOnlyFlag) {
  const auto servers = page(
      entry(R"(, "remotes": [{"url": ""}, {"url": "https://x.test/mcp", "headers": [
        {"name": "A", "value": "v"}, {"name": "B", "value": "v", "default": "d", "isRequired": true}]}])") +
      "," +
      entry(R"(, "remotes": [{"type": "sse", "url": "https://y.test"}],
               "packages": [{"registryType": "pypi", "identifier": "p"}])"));
  ASSERT_TRUE(servers[0].remote);
  // The remote with an empty address is skipped, and the next one, which names no type, gets this
  // default.
  EXPECT_EQ(servers[0].remote->type, "streamable-http");
  EXPECT_EQ(servers[0].remote->url, "https://x.test/mcp");
  // A header's default wins over its value: B has both and yields "d", while A has only a value
  // and yields "v".
  EXPECT_EQ(servers[0].remote->headers,
            (std::vector<EnvRequirement>{{"A", "", false, false, "v"}, {"B", "", true, false, "d"}}));
  EXPECT_TRUE(servers[0].isRemoteOnly);
  // A usable package next to the remote is enough to clear the flag.
  EXPECT_FALSE(servers[1].isRemoteOnly);
  EXPECT_EQ(servers[1].package->command, "uvx");
}

TEST(RegistryModels, LatestFlagDatesTitleAndAuthorFallBack) {
  // Opens the "_meta" object and its key only, so each use below adds the inner object and both
  // closing braces.
  const std::string official = std::string(R"({")") + kOfficial + R"(": )";
  const auto servers = page(
      entry("") + "," +
      entry(R"(, "title": "")", official + R"({"isLatest": false, "updatedAt": "2026-01-02T03:04:05.123456Z"}})") +
      "," + entry("", official + R"({"updatedAt": "2026-01-02T03:04:05Z"}})") + "," +
      entry("", official + R"({"updatedAt": "yesterday", "publishedAt": "2026-01-02T03:04:05Z"}})") +
      "," + entry("", official + R"({"publishedAt": "2026-01-02T03:04:05+01:00"}})") + "," +
      R"({"server": {"name": "weather-mcp", "description": "d", "version": "1"}, "_meta": {}})");
  EXPECT_TRUE(servers[0].isLatest);
  // Without "_meta" a server counts as the latest and has no date.
  EXPECT_FALSE(servers[0].updatedAt);
  EXPECT_EQ(servers[0].title, "Weather");
  EXPECT_EQ(servers[0].author, "Acme");

  EXPECT_FALSE(servers[1].isLatest);
  // An empty title that is present is kept; only a missing one falls back to the name.
  EXPECT_EQ(servers[1].title, "");
  EXPECT_TRUE(servers[2].isLatest);
  ASSERT_TRUE(servers[1].updatedAt);
  // The fraction .123456 is cut off, so both dates are the same whole second. The assertion before
  // it rules out two empty dates comparing equal.
  EXPECT_EQ(servers[1].updatedAt, servers[2].updatedAt);
  // An unreadable updatedAt gives no date, even though a good publishedAt stands beside it.
  EXPECT_FALSE(servers[3].updatedAt);
  // A missing updatedAt does fall back to publishedAt. 03:04:05+01:00 is 02:04:05 in UTC, an hour
  // before the date of servers[2].
  EXPECT_EQ(*servers[4].updatedAt, *servers[2].updatedAt - std::chrono::hours(1));

  EXPECT_TRUE(servers[5].isLatest);
  EXPECT_EQ(servers[5].author, "Weather");  // no author in the name: the friendly title
  EXPECT_EQ(servers[5].iconURL, std::nullopt);
}

// The flaws in turn: a missing description, a numeric version, a remote without an address, a
// "servers" that is no array, and no "servers" at all. The sound first entry of the first reply
// does not save it.
TEST(RegistryModels, OneFlawFailsTheWholeReply) {
  for (const std::string reply : {
           R"({"servers": [{"server": {"name": "a", "description": "d", "version": "1"}},
                           {"server": {"name": "b", "version": "1"}}]})",
           R"({"servers": [{"server": {"name": "a", "description": "d", "version": 1}}]})",
           R"({"servers": [{"server": {"name": "a", "description": "d", "version": "1",
                                       "remotes": [{"type": "sse"}]}}]})",
           R"({"servers": {}})",
           R"({"metadata": {}})",
       }) {
    EXPECT_THROW(RegistryListResponse::fromJson(parseJson(reply)), RecordDecodeError) << reply;
  }
  // An explicit null in an optional field reads like a missing field and is no flaw.
  const auto nulls = RegistryListResponse::fromJson(parseJson(
      R"({"servers": [{"server": {"name": "a", "description": "d", "version": "1", "title": null,
          "packages": null}, "_meta": null}], "metadata": {"nextCursor": null, "count": 1}})"));
  EXPECT_FALSE(nulls.servers[0].server.title);
  EXPECT_FALSE(nulls.metadata->nextCursor);
}

TEST(RegistryModels, ServersRoundTripThroughJsonAndCompareEveryField) {
  const auto servers = page(entry(
      R"(, "repository": {"url": "https://code.test/acme/weather"},
         "packages": [{"registryType": "npm", "identifier": "w", "environmentVariables": [{"name": "K"}]}],
         "remotes": [{"url": "https://x.test"}])",
      std::string(R"({")") + kOfficial + R"(": {"updatedAt": "2026-01-02T03:04:05Z"}})"));
  const RegistryServer& server = servers[0];
  // Going through dumped text, not just the JSON value, also covers what printing and parsing
  // might change.
  EXPECT_EQ(RegistryServer::fromJson(parseJson(server.toJson().dump())), server);

  RegistryServer other = server;
  other.iconURL = "https://elsewhere.test/icon.png";
  EXPECT_NE(other, server);
  // The id is the registry name, so it stays the same when another field changes.
  EXPECT_EQ(other.id, server.id);
  EXPECT_EQ(server.id, "com.acme/weather");
  // Two servers with the same id but different icons are unequal, so a set keeps both.
  EXPECT_EQ((std::unordered_set<RegistryServer>{server, other}.size()), 2u);
}

}  // namespace
}  // namespace varno::testing
