#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "Managers/Skills/SkillsRegistryClient.hpp"
#include "QuorlMCPStore/RecordDecodeError.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno {
namespace {

constexpr const char* kRoot = "http://127.0.0.1:8080";

// The services as a table of replies by address, with a log of every request.
class FakeServices {
 public:
  void reply(const std::string& path, long status, std::string body) {
    replies_[kRoot + path] = {status, std::move(body)};
  }

  SkillsRegistryClient::Reply get(const std::string& url) {
    const int now = ++inFlight_;
    int seen = maxInFlight_.load();
    while (now > seen && !maxInFlight_.compare_exchange_weak(seen, now)) {
    }
    {
      std::lock_guard lock(mutex_);
      log_.push_back(url.substr(std::string(kRoot).size()));
    }
    --inFlight_;
    const auto found = replies_.find(url);
    if (found == replies_.end()) return {404, "Not Found"};
    return found->second;
  }

  std::vector<std::string> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  int maxInFlight() const { return maxInFlight_; }

 private:
  std::map<std::string, SkillsRegistryClient::Reply> replies_;
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::atomic<int> inFlight_{0};
  std::atomic<int> maxInFlight_{0};
};

class SkillsRegistryClientTest : public ::testing::Test {
 protected:
  FakeServices services_;
  SkillsRegistryClient client_{
      {kRoot, std::string(kRoot) + "/api", std::string(kRoot) + "/raw/",
       std::string(kRoot) + "/web/"},
      [this](const std::string& url) { return services_.get(url); }};
};

TEST_F(SkillsRegistryClientTest, SearchSendsTheTrimmedQueryAndReadsRowsStrictly) {
  EXPECT_THAT(client_.search(" p "), IsEmpty());
  EXPECT_THAT(services_.log(), IsEmpty());

  services_.reply("/api/search?q=pd", 200,
                  R"({"skills":[)"
                  R"({"id":"1","skillId":"pdf","name":"PDF","installs":5,"source":"/acme/tools"},)"
                  R"({"id":"2","skillId":"x","name":"X","installs":1,"source":"acme/tools/extra"},)"
                  R"({"id":"3","skillId":"y","name":"Y","installs":1,"source":"acme/"}]})");
  const auto listings = client_.search(" pd ");
  EXPECT_THAT(services_.log(), ElementsAre("/api/search?q=pd"));
  ASSERT_EQ(listings.size(), 2u);
  EXPECT_EQ(listings[0], (SkillListing{"1", "acme", "tools", "pdf", "PDF", 5}));
  EXPECT_EQ(listings[1].repo, "tools/extra");

  try {
    client_.search("missing");
    FAIL() << "expected an error";
  } catch (const SkillsRegistryClient::SkillsError& error) {
    EXPECT_EQ(std::string(error.what()), "127.0.0.1 returned HTTP 404.");
    EXPECT_EQ(error.status(), 404);
  }
  services_.reply("/api/search?q=a%20b", 200,
                  R"({"skills":[{"id":"1","skillId":"p","name":"P","source":"a/b"}]})");
  EXPECT_THROW(client_.search("a b"), RecordDecodeError);
}

TEST_F(SkillsRegistryClientTest, FetchDetailTriesThePatternsFirstOneAfterAnother) {
  services_.reply("/raw/acme/tools/HEAD/skills/pdf/SKILL.md", 200,
                  "---\r\nName: PDF\r\ndescription: >\r\n  Reads\r\n  PDFs\r\n"
                  "author: \"Ann\"\r\nversion: '1'\r\n---\r\n\r\nUse it.\r\n");
  const auto detail = client_.fetchDetail({"1", "acme", "tools", "acme-pdf", "PDF", 0});
  EXPECT_THAT(services_.log(), ElementsAre("/raw/acme/tools/HEAD/skills/acme-pdf/SKILL.md",
                                           "/raw/acme/tools/HEAD/acme-pdf/SKILL.md",
                                           "/raw/acme/tools/HEAD/.skills/acme-pdf/SKILL.md",
                                           "/raw/acme/tools/HEAD/agent-skills/acme-pdf/SKILL.md",
                                           "/raw/acme/tools/HEAD/skills/pdf/SKILL.md"));
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->name, "PDF");
  EXPECT_EQ(detail->description, "Reads PDFs");
  EXPECT_EQ(detail->author, "Ann");
  EXPECT_EQ(detail->version, "'1'");
  EXPECT_EQ(detail->instructions, "Use it.");
  EXPECT_EQ(detail->raw.substr(0, 5), "---\r\n");
  EXPECT_EQ(detail->sourceURL, std::string(kRoot) + "/web/acme/tools/blob/HEAD/skills/pdf/SKILL.md");
}

TEST_F(SkillsRegistryClientTest, FetchDetailFallsBackToTheTreeThenToOtherBranches) {
  services_.reply("/api/repos/acme/tools/git/trees/HEAD?recursive=1", 200,
                  R"({"tree":[{"path":"SKILL.md"},{"path":"deep/pdf/SKILL.md"},)"
                  R"({"path":"other/pdf/SKILL.md"}]})");
  services_.reply("/raw/acme/tools/HEAD/deep/pdf/SKILL.md", 200, "No header");
  auto detail = client_.fetchDetail({"1", "acme", "tools", "pdf", "PDF", 0});
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->name, "deep/pdf/SKILL.md");
  EXPECT_EQ(detail->instructions, "No header");
  EXPECT_EQ(services_.log().size(), 6u) << "four patterns, the tree, the file";

  services_.reply("/api/repos/acme/tools/branches?per_page=100", 200,
                  R"([{"name":"main"},{"name":"dev"},{"name":"master"}])");
  services_.reply("/raw/acme/tools/dev/pdf/SKILL.md", 200, "On dev");
  detail = client_.fetchDetail({"1", "acme", "tools", "gone", "Gone", 0});
  EXPECT_FALSE(detail);
  EXPECT_THAT(services_.log(), ::testing::Contains("/raw/acme/tools/dev/skills/gone/SKILL.md"));
  EXPECT_THAT(services_.log(),
              ::testing::Not(::testing::Contains("/raw/acme/tools/main/skills/gone/SKILL.md")));
  detail = client_.fetchDetail({"1", "acme", "tools", "pdf2", "PDF", 0});
  EXPECT_FALSE(detail);
  EXPECT_EQ(client_.branches("acme", "tools"), std::vector<std::string>{"dev"});
}

TEST_F(SkillsRegistryClientTest, FetchDetailsKeepsEightRequestsInFlightAndAsksTreesOnlyForMisses) {
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    ids.push_back("s" + std::to_string(i));
    services_.reply("/raw/acme/tools/HEAD/skills/s" + std::to_string(i) + "/SKILL.md", 200, "x");
  }
  EXPECT_EQ(client_.fetchDetails("acme", "tools", ids).size(), 20u);
  for (const auto& request : services_.log()) EXPECT_FALSE(request.starts_with("/api")) << request;
  EXPECT_LE(services_.maxInFlight(), 8);

  services_.reply("/api/repos/acme/tools/git/trees/HEAD?recursive=1", 200,
                  R"({"tree":[{"path":"lib/t-extra/SKILL.md"}]})");
  services_.reply("/raw/acme/tools/HEAD/lib/t-extra/SKILL.md", 200, "found by the tree");
  const auto found = client_.fetchDetails("acme", "tools", {"s1", "x-t-extra", "nowhere"});
  EXPECT_EQ(found.size(), 2u);
  EXPECT_EQ(found.at("x-t-extra").instructions, "found by the tree");
  EXPECT_FALSE(found.count("nowhere"));
}

TEST(SkillsRegistryClientText, HeaderParserAndIdCandidates) {
  using Frontmatter = SkillsRegistryClient::Frontmatter;
  EXPECT_EQ(SkillsRegistryClient::parseFrontmatter("\n---\nname: X\n---\nBody\n"),
            (Frontmatter{{}, "\n---\nname: X\n---\nBody\n"}));
  EXPECT_EQ(SkillsRegistryClient::parseFrontmatter("---\nname: X\nBody\n"),
            (Frontmatter{{}, "---\nname: X\nBody\n"}));
  EXPECT_EQ(SkillsRegistryClient::parseFrontmatter("---\n  name: X\n: y\nname: \"Q\"\n---\nB"),
            (Frontmatter{{{"name", "Q"}}, "B"}));
  EXPECT_THAT(SkillsRegistryClient::idCandidates("acme-pdf-tools"),
              ElementsAre("acme-pdf-tools", "pdf-tools"));
  EXPECT_THAT(SkillsRegistryClient::idCandidates("pdf"), ElementsAre("pdf"));
}

}  // namespace
}  // namespace varno
