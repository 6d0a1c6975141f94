/*
 * Drives the catalog of installed servers' registry details through real HTTP requests to a
 * loopback registry. A refresh sends searches, their results wait on a hand-run dispatcher, and
 * only running it changes the entries. Tests therefore call settle() after a refresh, or stop
 * halfway to slip in another change. The clock is the fixture's now_, which a test moves forward
 * to make an entry stale, and the JSON file under the temporary home carries entries from one
 * catalog to the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Managers/Registry/ServerCatalog.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "Registry/RegistryFixture.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace fs = std::filesystem;
using namespace std::chrono;

namespace varno::testing {
namespace {

// The command is npx, so the arguments decide which package is searched for. Tests that want a
// server without a package replace the command afterwards.
MCPServer localServer(const std::string& name, std::vector<std::string> args) {
  MCPServer server;
  server.id = makeUuidText();
  server.name = name;
  server.command = "npx";
  server.args = std::move(args);
  return server;
}

// A catalog over a temporary file, asking the loopback registry, whose replies depend on the
// query: `answers` maps a search term to the servers of its reply.
class ServerCatalogTest : public RegistryTest {
 protected:
  // Replaces the fixed reply with one computed for each request, so a later answer() takes effect
  // without registering again. The handler and answer() share answers_, hence the lock.
  void SetUp() override {
    RegistryTest::SetUp();
    registry_.reply(kPath, [this](const LoopbackServer::Request& request) {
      std::lock_guard lock(mutex_);
      for (const auto& [term, servers] : answers_) {
        // Matches a prefix of the query. The closing "&" makes the term match whole, so "Acme"
        // does not answer a search for "Acme-tools". The term must be spelled as it appears in the
        // query.
        if (request.query.rfind("search=" + term + "&", 0) == 0) {
          return LoopbackServer::Reply{200, R"({"servers": [)" + servers + "]}"};
        }
      }
      // A search nobody prepared finds nothing, which is a successful reply and not an error.
      return LoopbackServer::Reply{200, R"({"servers": []})"};
    });
    file_ = root_ / "support/installed-meta.json";
    makeCatalog();
  }

  void makeCatalog() {
    // The old catalog is destroyed before the new one is built; assigning alone would have both
    // alive over the same file for a moment.
    catalog_.reset();
    catalog_ = std::make_unique<ServerCatalog>(file_, client_, dispatcher_, [this] { return now_; });
  }

  void answer(const std::string& term, const std::string& servers) {
    std::lock_guard lock(mutex_);
    answers_[term] = servers;
  }

  // Runs the refreshes to their end.
  void settle() {
    // A finished request leaves work on the dispatcher, and that work may send a further request,
    // as when a failed match leads to a variant search. One pass is not enough, so this repeats
    // until both are idle.
    while (catalog_->isRequesting() || dispatcher_.pendingCount() > 0) {
      catalog_->waitForRequests();
      dispatcher_.runPending();
    }
  }

  // `rest` goes in right after the version and must start with a comma unless it is empty.
  static std::string entry(const std::string& name, const std::string& version,
                           const std::string& rest) {
    return R"({"server": {"name": ")" + name + R"(", "description": "d", "version": ")" +
           version + R"(")" + rest + "}}";
  }

  std::mutex mutex_;
  std::map<std::string, std::string> answers_;
  fs::path file_;
  ManualDispatcher dispatcher_;
  // Declared last and so destroyed first, while the dispatcher it was given still exists.
  std::unique_ptr<ServerCatalog> catalog_;
};

TEST(ServerCatalogVersions, NewerComparesNumbersPieceByPiece) {
  // Leading v's are dropped, 10 beats 9 as a number, and missing pieces count as zero, so 1.0
  // equals 1.0.0. An empty piece is left out: "1..2" reads as 1.2, which is above 1.1. Neither
  // "rc1" nor a number of twenty nines makes a version newer.
  const std::vector<std::tuple<std::string, std::string, bool>> cases{
      {"V1.10.0", "1.9.9", true}, {"1.9.9", "V1.10.0", false}, {"1.0", "1.0.0", false},
      {"1.0.0", "1.0", false},    {"2.0.0-beta", "2.0.0", false}, {"1..2", "1.1", true},
      {"1.rc1", "1.0", false},    {"vv2", "1.99", true},        {"99999999999999999999", "1", false},
  };
  for (const auto& [a, b, newer] : cases) {
    EXPECT_EQ(ServerCatalog::isNewer(a, b), newer) << a << " vs " << b;
  }
}

TEST_F(ServerCatalogTest, MatchesByPackageAndRechecksOnlyStaleEntries) {
  answer("@acme/weather-mcp-server",
         entry("io.code.acme/weather", "1.0",
               R"(, "packages": [{"registryType": "npm", "identifier": "@acme/weather-mcp-server"}])"));
  // The flag "-y" is passed over, and the package name after it becomes the search term.
  const auto weather = localServer("weather", {"-y", "@acme/weather-mcp-server"});
  catalog_->refresh({weather});
  settle();
  auto meta = *catalog_->meta("weather");
  EXPECT_EQ(meta.registryName, "io.code.acme/weather");
  EXPECT_EQ(meta.author, "Acme");
  EXPECT_EQ(meta.iconURL, "https://code.test/acme.png?size=128");
  // The first match has no earlier version to go by, so the registry's 1.0 is taken as both
  // installed and latest.
  EXPECT_EQ(meta.installedVersion, "1.0");
  EXPECT_EQ(meta.latestVersion, "1.0");
  EXPECT_EQ(meta.lastChecked, now_);

  answer("io.code.acme/weather",
         entry("io.code.acme/weather", "1.1",
               R"(, "packages": [{"registryType": "npm", "identifier": "@acme/weather-mcp-server"}])"));
  // An entry exactly 86400 seconds old is still fresh; one more second makes it stale. Version 1.1
  // is already waiting at the registry, so a premature request would show.
  now_ += seconds(86400);
  catalog_->refresh({weather});
  settle();
  EXPECT_EQ(catalog_->meta("weather")->latestVersion, "1.0");  // fresh: no request
  now_ += seconds(1);
  catalog_->refresh({weather});
  settle();
  meta = *catalog_->meta("weather");
  // A recheck moves only the latest version, which is what lets an update be noticed.
  EXPECT_EQ(meta.installedVersion, "1.0");
  EXPECT_EQ(meta.latestVersion, "1.1");
  EXPECT_EQ(meta.lastChecked, now_);
  EXPECT_TRUE(ServerCatalog::isNewer(*meta.latestVersion, *meta.installedVersion));
  // The first search goes by package; once the registry name is known, the recheck searches by
  // that name with a smaller limit.
  EXPECT_THAT(registry_.queries(kPath),
              ElementsAre("search=@acme/weather-mcp-server&version=latest&limit=50",
                          "search=io.code.acme/weather&version=latest&limit=10"));

  // The file holds what the catalog holds, and a new catalog reads it back.
  makeCatalog();
  EXPECT_EQ(catalog_->meta("weather"), meta);
}

TEST_F(ServerCatalogTest, UnmatchedLocalServerGetsTheHostedVariantOnce) {
  // The package search finds nothing, so a second one goes by the author, Acme. Of the three
  // answers, the first has another owner and the second offers only a package; the last is Acme's
  // and has a remote.
  answer("Acme",
         entry("com.other/acme", "1", R"(, "remotes": [{"url": "https://x.test"}])") + "," +
             entry("io.code.acme/local", "1",
                   R"(, "packages": [{"registryType": "npm", "identifier": "x"}])") +
             "," + entry("io.code.acme/hosted", "1", R"(, "remotes": [{"url": "https://acme.test"}])"));
  const auto weather = localServer("weather", {"-y", "@acme/weather-mcp-server"});
  catalog_->refresh({weather});
  settle();
  const auto meta = *catalog_->meta("weather");
  EXPECT_EQ(meta.variantNote, "A hosted (remote) version of Acme is in the registry.");
  EXPECT_EQ(meta.author, "Acme");
  // A hosted variant is only a hint: the entry is not tied to a registry name and does not count
  // as checked.
  EXPECT_EQ(meta.registryName, std::nullopt);
  EXPECT_EQ(meta.lastChecked, std::nullopt);

  catalog_->refresh({weather});  // tried once in this run
  settle();
  // One request for the package and one for the variant; the second refresh added none.
  EXPECT_EQ(registry_.requests().size(), 2u);

  // A server whose identity has neither host nor package only looks for a variant.
  MCPServer tool = localServer("tool", {});
  // A plain path without arguments yields neither a package nor an author, so there is nothing to
  // search for and the count stays at 2.
  tool.command = "/usr/bin/tool";
  catalog_->refresh({weather, tool});
  settle();
  EXPECT_EQ(registry_.requests().size(), 2u);
}

TEST_F(ServerCatalogTest, ResultsChangeOnlyTheirOwnFieldsOfTheEntryAsItStands) {
  answer("@acme/weather-mcp-server",
         entry("io.code.acme/weather", "1.0",
               R"(, "packages": [{"registryType": "npm", "identifier": "@acme/weather-mcp-server"}])"));
  catalog_->refresh({localServer("weather", {"@acme/weather-mcp-server"})});
  // The reply has arrived but is not applied yet, so the install below lands between the request
  // and its result.
  catalog_->waitForRequests();  // the match waits on the dispatcher

  RegistryServer installed;
  installed.name = "io.code.acme/weather";
  installed.version = "2.0";
  installed.author = "Acme Inc";
  catalog_->recordInstall("weather", installed);
  settle();
  const auto meta = *catalog_->meta("weather");
  // The late match would have set 1.0 here. It must look at the entry as it is now, not as it was
  // when the request went out, or the recorded install would be lost.
  EXPECT_EQ(meta.installedVersion, "2.0");
  EXPECT_EQ(meta.latestVersion, "1.0");
}

TEST_F(ServerCatalogTest, PruneDropsRemovedServersUnlessTheListFailedToLoad) {
  fs::create_directories(file_.parent_path());
  // Written before makeCatalog(), because the catalog built in SetUp() started without this file.
  writeFileAtomically(file_, R"({"gone": {"registryName": "a/gone", "lastChecked": 1e9},
                                 "kept": {"author": "Me"}})");
  makeCatalog();
  EXPECT_EQ(catalog_->meta("kept")->author, "Me");
  EXPECT_EQ(catalog_->meta("gone")->installedVersion, std::nullopt);

  // `false` says the server list could not be loaded. The empty list then proves nothing, and both
  // entries must stay.
  catalog_->refresh({}, false);
  settle();
  EXPECT_EQ(catalog_->metas().size(), 2u);
  const auto before = readFile(file_);

  MCPServer kept = localServer("kept", {});
  // A path command gives no package to look up, which keeps this refresh free of requests.
  kept.command = "/usr/bin/kept";
  catalog_->refresh({kept});
  settle();
  EXPECT_THAT(catalog_->metas(), ElementsAre(::testing::Key("kept")));
  // Compared as parsed JSON, so layout does not matter, but a field written out for a missing
  // value would fail.
  EXPECT_EQ(parseJson(readFile(file_)), parseJson(R"({"kept": {"author": "Me"}})"));
  // The command itself names no author, so the answer has to come from the stored entry.
  EXPECT_EQ(catalog_->author(kept), "Me");
  EXPECT_THAT(registry_.requests(), IsEmpty());
}

}  // namespace
}  // namespace varno::testing
