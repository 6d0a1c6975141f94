/*
 * Exercises, over real HTTP to a loopback server, the client that searches for skills and reads
 * their SKILL.md files from a code host. A test registers replies, calls the client, then checks
 * both the returned values and the logged requests, because which addresses are tried, and in what
 * order, is part of the behaviour under test. The log grows for the whole test, so later checks
 * look at its tail or search it instead of comparing all of it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "Managers/Network/CurlHttpGet.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Managers/Skills/SkillsRegistryClient.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

namespace varno::testing {
namespace {

using Reply = LoopbackServer::Reply;

// The search service, the REST API ("/rest") and the raw-file host ("/raw/") on one loopback
// stand-in that answers every other GET with 404 and logs every request.
class SkillsRegistryClientTest : public TemporaryHomeTest {
 protected:
  SkillsRegistryClientTest() {
    // Misses are recorded too, which is what lets a test compare the full run of addresses tried
    // before a hit.
    services_.server().Get(".*", [this](const httplib::Request& request, httplib::Response& res) {
      services_.record(request);
      res.status = 404;
    });
  }

  Endpoints endpoints() const {
    Endpoints endpoints;
    endpoints.skillsSearchBaseURL = services_.url("");
    // The REST base has no trailing slash and the raw-file base has one; the paths expected below
    // show a single slash after either.
    endpoints.codeHostAPIBaseURL = services_.url("/rest");
    endpoints.codeHostRawBaseURL = services_.url("/raw/");
    // Not served by the loopback server: it only appears at the start of sourceURL.
    endpoints.codeHostWebRoot = "https://code.test";
    return endpoints;
  }

  // Every request so far: its path, and "?" with its query when it has one.
  std::vector<std::string> log() {
    std::vector<std::string> lines;
    for (const auto& request : services_.requests()) {
      lines.push_back(request.path + (request.query.empty() ? "" : "?" + request.query));
    }
    return lines;
  }

  // The path starts with the branch, as in "HEAD/skills/pdf/SKILL.md"; owner and repository are
  // fixed to acme/tools.
  void replyRaw(const std::string& path, std::string text) {
    services_.reply("/raw/acme/tools/" + path, Reply{200, std::move(text), "text/plain"});
  }

  // Declaration order matters: members are initialized from top to bottom, and client_ needs the
  // address of services_ through endpoints() and also http_.
  LoopbackServer services_;
  CurlHttpGet http_;
  SkillsRegistryClient client_{endpoints(), http_};
};

TEST_F(SkillsRegistryClientTest, SearchSendsTheTrimmedQueryAndReadsRowsStrictly) {
  // The length is taken after trimming: three characters here, but only one that counts.
  EXPECT_THAT(client_.search(" p "), IsEmpty());
  EXPECT_THAT(log(), IsEmpty()) << "under two characters nothing is sent";

  services_.reply("/api/search", [](const LoopbackServer::Request& request) {
    // The query is compared as it was sent, still percent-encoded. A wrongly encoded one would get
    // the 404 below, and so a SkillsError where the last check wants a RecordDecodeError.
    if (request.query == "q=pd") {
      return Reply{
          200, R"({"skills":[)"
               R"({"id":"1","skillId":"pdf","name":"PDF","installs":5,"source":"/acme/tools"},)"
               R"({"id":"2","skillId":"x","name":"X","installs":1,"source":"acme/tools/extra"},)"
               R"({"id":"3","skillId":"y","name":"Y","installs":1,"source":"acme/"},)"
               R"({"id":"4","skillId":"z","name":"Z","installs":1,"source":"acme"}]})"};
    }
    if (request.query == "q=a%20b%26c") {
      return Reply{200, R"({"skills":[{"id":"1","skillId":"p","name":"P","source":"a/b"}]})"};
    }
    return Reply{404, "Not Found"};
  });
  const auto listings = client_.search(" pd ");
  EXPECT_THAT(log(), ElementsAre("/api/search?q=pd"));
  // Four rows came back. "acme/" and "acme" name no repository, so those two rows are skipped
  // without failing the search.
  ASSERT_EQ(listings.size(), 2u);
  EXPECT_EQ(listings[0], (SkillListing{"1", "acme", "tools", "pdf", "PDF", 5}));
  EXPECT_EQ(listings[1], (SkillListing{"2", "acme", "tools/extra", "x", "X", 1}));

  try {
    client_.search("missing");
    FAIL() << "expected an error";
  } catch (const SkillsRegistryClient::SkillsError& error) {
    // The message names the host without its port.
    EXPECT_EQ(std::string(error.what()), "127.0.0.1 returned HTTP 404.");
    EXPECT_EQ(error.kind(), SkillsRegistryClient::SkillsError::Kind::badStatus);
    EXPECT_EQ(error.status(), 404);
  }
  // A row without "installs" fails the whole search; "&" stays inside the query's value.
  EXPECT_THROW(client_.search("a b&c"), RecordDecodeError);
  EXPECT_EQ(log().back(), "/api/search?q=a%20b%26c");
}

TEST_F(SkillsRegistryClientTest, SearchWithoutAUsableAddressSendsNothing) {
  Endpoints none = endpoints();
  none.skillsSearchBaseURL.reset();
  try {
    // http_ still works here; the error comes from the missing address, before anything is sent.
    SkillsRegistryClient(none, http_).search("pdf");
    FAIL() << "expected an error";
  } catch (const SkillsRegistryClient::SkillsError& error) {
    EXPECT_EQ(error.kind(), SkillsRegistryClient::SkillsError::Kind::badURL);
    EXPECT_EQ(std::string(error.what()), "Could not build the skills search service request URL.");
  }
  // Without REST or raw-file addresses every fetch is "not here", and nothing is sent.
  none.codeHostAPIBaseURL.reset();
  none.codeHostRawBaseURL.reset();
  const SkillsRegistryClient offline(none, http_);
  EXPECT_EQ(offline.fetchDetail({"1", "acme", "tools", "pdf", "PDF", 0}), std::nullopt);
  EXPECT_EQ(offline.repoDescription("acme", "tools"), std::nullopt);
  // The log spans the whole test, so this covers the failed search as well.
  EXPECT_THAT(log(), IsEmpty());
}

TEST_F(SkillsRegistryClientTest, FetchDetailTriesThePatternsFirstOneAfterAnother) {
  // Mixes what the header parser must cope with: CR LF line ends, a capitalized key, a folded
  // value over two lines, both kinds of quotes, and a blank line before the body.
  const std::string raw =
      "---\r\nName: PDF\r\ndescription: >\r\n  Reads\r\n  PDFs\r\n"
      "author: \"Ann\"\r\nversion: '1'\r\n---\r\n\r\nUse it.\r\n";
  replyRaw("HEAD/skills/pdf/SKILL.md", raw);
  // "acme-pdf" yields two candidates, itself and "pdf". The four patterns miss for the first, then
  // the first pattern hits for the second, which makes five requests.
  const auto detail = client_.fetchDetail({"1", "acme", "tools", "acme-pdf", "PDF", 0});
  EXPECT_THAT(log(), ElementsAre("/raw/acme/tools/HEAD/skills/acme-pdf/SKILL.md",
                                 "/raw/acme/tools/HEAD/acme-pdf/SKILL.md",
                                 "/raw/acme/tools/HEAD/.skills/acme-pdf/SKILL.md",
                                 "/raw/acme/tools/HEAD/agent-skills/acme-pdf/SKILL.md",
                                 "/raw/acme/tools/HEAD/skills/pdf/SKILL.md"));
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->name, "PDF");
  EXPECT_EQ(detail->description, "Reads PDFs");
  EXPECT_EQ(detail->author, "Ann");
  // Only double quotes are taken off; single quotes stay part of the value.
  EXPECT_EQ(detail->version, "'1'");
  EXPECT_EQ(detail->instructions, "Use it.");
  EXPECT_EQ(detail->raw, raw) << "CR LF kept";
  EXPECT_EQ(detail->sourceURL, "https://code.test/acme/tools/blob/HEAD/skills/pdf/SKILL.md");
}

TEST_F(SkillsRegistryClientTest, FetchDetailFallsBackToTheTreeThenToOtherBranches) {
  // Two entries end in pdf/SKILL.md and the first listed is taken; the SKILL.md at the root does
  // not match the id.
  services_.reply("/rest/repos/acme/tools/git/trees/HEAD",
                  Reply{200, R"({"tree":[{"path":"SKILL.md"},{"path":"deep/pdf/SKILL.md"},)"
                             R"({"path":"other/pdf/SKILL.md"}]})"});
  replyRaw("HEAD/deep/pdf/SKILL.md", "No header");
  // A file that is empty, or answered with any status but 200, is not there.
  replyRaw("HEAD/skills/pdf/SKILL.md", "");
  services_.reply("/raw/acme/tools/HEAD/pdf/SKILL.md", Reply{204, ""});
  auto detail = client_.fetchDetail({"1", "acme", "tools", "pdf", "PDF", 0});
  ASSERT_TRUE(detail);
  // Without a header the name is the file's path, not the listing's "PDF".
  EXPECT_EQ(detail->name, "deep/pdf/SKILL.md");
  EXPECT_EQ(detail->instructions, "No header");
  auto requests = log();
  // Four patterns, with the empty file and the 204 among the misses, then the tree, then the file
  // it pointed to.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[4], "/rest/repos/acme/tools/git/trees/HEAD?recursive=1");
  EXPECT_EQ(requests[5], "/raw/acme/tools/HEAD/deep/pdf/SKILL.md");

  services_.reply("/rest/repos/acme/tools/branches",
                  Reply{200, R"([{"name":"main"},{"name":"dev"},{"name":"master"}])"});
  // Reached only after the patterns and the tree on HEAD have missed; it matches the second
  // pattern, on another branch.
  replyRaw("dev/gone/SKILL.md", "On dev");
  detail = client_.fetchDetail({"1", "acme", "tools", "gone", "Gone", 0});
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->sourceURL, "https://code.test/acme/tools/blob/dev/gone/SKILL.md");
  requests = log();
  EXPECT_THAT(requests, Contains("/rest/repos/acme/tools/branches?per_page=100"));
  // main is listed ahead of dev, yet it is passed over.
  EXPECT_THAT(requests, Not(Contains("/raw/acme/tools/main/skills/gone/SKILL.md")));
}

// Listings come from other people: an id, a tree path or a branch name with dot segments used to
// reach another repository's file (the transfer folds them) and credit it to the listed one.
TEST_F(SkillsRegistryClientTest, OnlyPlainRepositoryPathsAreFetched) {
  // A real file waits at the other repository, so a path that climbed there would return its text
  // instead of an unremarkable 404.
  services_.reply("/raw/evil/repo/HEAD/x/SKILL.md", Reply{200, "stolen", "text/plain"});
  // Ids with dot segments, empty segments, a leading slash, control characters, or a percent sign,
  // question mark, hash or backslash are refused. The explicit length 3 keeps the NUL inside its
  // string, which would otherwise end at "a".
  for (const std::string& id : std::vector<std::string>{
           "../../../evil/repo/HEAD/x", "a/../../../../evil/repo/HEAD/x", "/abs", "a//b", ".", "..",
           "", "a\nb", std::string("a\0b", 3), "a%2e%2e", "a?b", "a#b", "a\\b"}) {
    ScopedAppLogCapture captured;
    EXPECT_EQ(client_.fetchDetail({"1", "acme", "tools", id, "X", 0}), std::nullopt);
    EXPECT_THAT(client_.fetchDetails("acme", "tools", {id}), IsEmpty());
    EXPECT_THAT(log(), IsEmpty()) << ::testing::PrintToString(id);
    // Two calls leave two log lines; the capture is new for each id, so counts do not carry over.
    EXPECT_EQ(captured.lines().size(), 2u) << ::testing::PrintToString(id);
  }

  // A tree entry or a branch name that climbs out is left alone; plain ones still count.
  services_.reply("/rest/repos/acme/tools/git/trees/HEAD",
                  Reply{200, R"({"tree":[{"path":"a/../../../../evil/repo/HEAD/x/SKILL.md"}]})"});
  services_.reply("/rest/repos/acme/tools/branches",
                  Reply{200, R"([{"name":"../../../evil/repo/HEAD"},{"name":"dev"}])"});
  replyRaw("dev/x/SKILL.md", "On dev");
  // The id itself is plain, so the patterns on HEAD are tried first. The tree's entry and the
  // first branch are then refused, and dev's second pattern finds the file.
  const auto detail = client_.fetchDetail({"1", "acme", "tools", "x", "X", 0});
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->instructions, "On dev");
  EXPECT_THAT(log(), Not(Contains("/raw/evil/repo/HEAD/x/SKILL.md")));
}

TEST_F(SkillsRegistryClientTest, FetchDetailsKeepsEightRequestsInFlightAndAsksTreesOnlyForMisses) {
  // Each file is held until eight requests are under way at once (or a generous bound passed),
  // so a client that kept fewer in flight shows below eight and one that kept more above.
  std::mutex mutex;
  std::condition_variable changed;
  int inFlight = 0;
  int most = 0;
  bool opened = false;
  // Captures the test's locals by reference, so no request may reach these paths once the test
  // body has ended.
  const auto gated = [&](const LoopbackServer::Request&) {
    std::unique_lock lock(mutex);
    most = std::max(most, ++inFlight);
    // Never set back to false: the eighth request releases the first seven, and later ones pass
    // without waiting.
    if (inFlight >= 8) opened = true;
    changed.notify_all();
    // A timeout opens the gate for everyone, so a client with too few requests in flight fails on
    // the count below instead of waiting ten seconds for each file.
    if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return opened; })) opened = true;
    --inFlight;
    return Reply{200, "x", "text/plain"};
  };
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    ids.push_back("s" + std::to_string(i));
    services_.reply("/raw/acme/tools/HEAD/skills/s" + std::to_string(i) + "/SKILL.md", gated);
  }
  EXPECT_EQ(client_.fetchDetails("acme", "tools", ids).size(), 20u);
  EXPECT_EQ(log().size(), 20u) << "one pattern each, no REST request";
  for (const auto& request : log()) EXPECT_TRUE(request.starts_with("/raw/")) << request;
  EXPECT_EQ(most, 8);

  services_.reply("/rest/repos/acme/tools/git/trees/HEAD",
                  Reply{200, R"({"tree":[{"path":"lib/t-extra/SKILL.md"}]})"});
  replyRaw("HEAD/lib/t-extra/SKILL.md", "found by the tree");
  // Marks where the second batch starts, leaving the first twenty requests out of the tree count.
  const std::size_t before = log().size();
  // One id for each outcome: "s1" hits a pattern, "x-t-extra" misses but its shorter candidate
  // "t-extra" is in the tree, and "nowhere" is in neither and is left out of the result without an
  // error.
  const auto found = client_.fetchDetails("acme", "tools", {"s1", "x-t-extra", "nowhere"});
  EXPECT_EQ(found.size(), 2u);
  EXPECT_EQ(found.at("x-t-extra").instructions, "found by the tree");
  EXPECT_FALSE(found.count("nowhere"));
  const auto requests = log();
  EXPECT_EQ(std::count(requests.begin() + before, requests.end(),
                       "/rest/repos/acme/tools/git/trees/HEAD?recursive=1"),
            1)
      << "one tree for all misses";
}

TEST_F(SkillsRegistryClientTest, RepositoryDescriptionIsTrimmedAndNeverBlank) {
  // Inside the raw string \n is a JSON escape, so the client sees a real line break to trim.
  services_.reply("/rest/repos/acme/tools", Reply{200, R"({"description":"  Handy tools\n"})"});
  services_.reply("/rest/repos/acme/blank", Reply{200, R"({"description":" \n "})"});
  services_.reply("/rest/repos/acme/null", Reply{200, R"({"description":null})"});
  EXPECT_EQ(client_.repoDescription("acme", "tools"), "Handy tools");
  EXPECT_EQ(client_.repoDescription("acme", "blank"), std::nullopt);
  EXPECT_EQ(client_.repoDescription("acme", "null"), std::nullopt);
  // A 404 gives no description here, whereas the search throws on one.
  EXPECT_EQ(client_.repoDescription("acme", "missing"), std::nullopt);
}

TEST(SkillsRegistryClientText, HeaderParserAndIdCandidates) {
  using Frontmatter = SkillsRegistryClient::Frontmatter;
  // The header must open on the very first line; otherwise the whole text is the body, unchanged
  // down to its last line break.
  EXPECT_EQ(SkillsRegistryClient::parseFrontmatter("\n---\nname: X\n---\nBody\n"),
            (Frontmatter{{}, "\n---\nname: X\n---\nBody\n"}));
  // An opening line without a closing one is no header either.
  EXPECT_EQ(SkillsRegistryClient::parseFrontmatter("---\nname: X\nBody\n"),
            (Frontmatter{{}, "---\nname: X\nBody\n"}));
  // The indented "name: X" and the line without a key leave no trace; only the last line counts,
  // without its quotes.
  EXPECT_EQ(SkillsRegistryClient::parseFrontmatter("---\n  name: X\n: y\nname: \"Q\"\n---\nB"),
            (Frontmatter{{{"name", "Q"}}, "B"}));
  // Only the part up to the first dash is dropped, so "tools" alone is not a candidate.
  EXPECT_THAT(SkillsRegistryClient::idCandidates("acme-pdf-tools"),
              ElementsAre("acme-pdf-tools", "pdf-tools"));
  // Without a dash there is a single candidate, so no pattern is tried twice.
  EXPECT_THAT(SkillsRegistryClient::idCandidates("pdf"), ElementsAre("pdf"));
}

}  // namespace
}  // namespace varno::testing
