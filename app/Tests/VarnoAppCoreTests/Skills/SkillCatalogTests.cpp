/*
 * Checks how the skill catalog records where a skill came from, decides when to compare it with
 * its repository, and keeps its entries in a JSON file, and how the landing cache survives a round
 * trip through disk. Most catalog tests share a fixture whose fetches return a settable text,
 * while one runs the registry client against a loopback server. A check has three steps in order:
 * refresh starts the fetches, waitForFetches lets them end, and runPending applies the results.
 * Dropping the catalog and asking for it again stands for a restart.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "Managers/Network/CurlHttpGet.hpp"
#include "Managers/Skills/SkillCatalog.hpp"
#include "Managers/Skills/SkillsCache.hpp"
#include "Managers/Skills/SkillsRegistryClient.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::system_clock;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno {
namespace {

const system_clock::time_point kStart = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1};

// A library under a temporary home and a catalog whose repository fetches the test answers.
class SkillCatalogTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    file_ = home_ / "support/installed-skills-meta.json";
    fs::create_directories(file_.parent_path());
    library_ = std::make_unique<AgentSkillManager>(home_, guard_);
    library_->installSkill("PDF Tools", "Body", {}, true, false);
    library_->installSkill("Code Review", "Body", {}, true, false);
  }

  // Created on demand from whatever file_ holds at that moment. Tests reset catalog_, rewrite the
  // file if they need to, and the next call here reads it.
  SkillCatalog& catalog() {
    if (!catalog_) {
      catalog_ = std::make_unique<SkillCatalog>(
          file_, std::string("https://code.example/"), *library_, dispatcher_,
          [this](const SkillListing& listing) -> std::optional<SkillDetail> {
            std::lock_guard lock(mutex_);
            fetched_.push_back(listing.id + " " + listing.owner + " " + listing.repo);
            // An empty instructions_ plays the part of a repository that gives no answer.
            if (!instructions_) return std::nullopt;
            return SkillDetail{"n", "", std::nullopt, std::nullopt, *instructions_, "raw", {}};
          },
          [this] { return now_; });
    }
    return *catalog_;
  }

  // Runs one whole check. Without the final runPending the fetched results would stay queued and
  // the entries would look unchanged.
  void refresh() {
    catalog().refresh(library_->skills());
    catalog().waitForFetches();
    dispatcher_.runPending();
  }

  const AgentSkill& skill(const std::string& title) const {
    for (const auto& skill : library_->skills()) {
      if (skill.title == title) return skill;
    }
    throw std::runtime_error("no skill " + title);
  }

  fs::path file_;
  SelfWriteGuard guard_;
  ManualDispatcher dispatcher_;
  std::unique_ptr<AgentSkillManager> library_;
  std::unique_ptr<SkillCatalog> catalog_;
  system_clock::time_point now_ = kStart;
  std::mutex mutex_;
  std::vector<std::string> fetched_;
  std::optional<std::string> instructions_ = "Use it.";
};

// Follows one entry through time: installed at kStart, still fresh at 86400 seconds, fetched at
// 86401, then due again after another 86401.
TEST_F(SkillCatalogTest, InstallsCompareWithTheirRepositoryOnceADay) {
  catalog().recordInstall(skill("PDF Tools"), "acme", "tools", "pdf", "Use it.");
  const auto entry = *catalog().meta(skill("PDF Tools"));
  EXPECT_EQ(entry.installedHash, SkillCatalog::sha256Hex("Use it."));
  EXPECT_EQ(entry.latestHash, entry.installedHash);
  EXPECT_FALSE(entry.hasUpdate());
  // The fixture's base address ends in a slash, yet the icon address has a single one before the
  // owner.
  EXPECT_EQ(catalog().iconURL(skill("PDF Tools")), "https://code.example/acme.png?size=80");
  EXPECT_EQ(catalog().iconURL(skill("Code Review")), std::nullopt);

  now_ = kStart + 86400s;
  refresh();
  EXPECT_THAT(fetched_, IsEmpty()) << "exactly a day old is fresh";

  now_ = kStart + 86401s;
  instructions_ = "Use it better.";
  refresh();
  // Just one request although the library holds two skills: Code Review has no entry, so there is
  // no repository to ask.
  EXPECT_THAT(fetched_, ElementsAre("acme/tools/pdf acme tools"));
  EXPECT_TRUE(catalog().meta(skill("PDF Tools"))->hasUpdate());
  // A successful check moves lastChecked to the current time, which starts the next day of
  // freshness.
  EXPECT_EQ(catalog().meta(skill("PDF Tools"))->lastChecked, now_);

  // A repository that cannot be reached leaves the entry as it was, so it is tried again.
  now_ += 86401s;
  instructions_.reset();
  // Copied by value before the refresh, so the comparison covers the whole entry, including
  // lastChecked, which must not advance on a failed fetch.
  const auto before = *catalog().meta(skill("PDF Tools"));
  refresh();
  EXPECT_EQ(catalog().meta(skill("PDF Tools")), before);
  // The second request proves that the fetch was tried and failed, not skipped as fresh.
  EXPECT_EQ(fetched_.size(), 2u);

  // The file holds the catalog in the compact form; a new catalog reads it back.
  catalog_.reset();
  EXPECT_EQ(catalog().meta(skill("PDF Tools")), before);
}

TEST_F(SkillCatalogTest, DigestsCoverTheInstructionsOnlySoAHeaderChangeIsNoUpdate) {
  // Declaration order matters: the catalog's callback uses the client, which was built on http, so
  // the catalog comes last and is destroyed first.
  testing::LoopbackServer code;
  Endpoints endpoints;
  endpoints.codeHostRawBaseURL = code.url("/raw/");
  endpoints.codeHostWebRoot = "https://code.test";
  CurlHttpGet http;
  SkillsRegistryClient client(endpoints, http);
  SkillCatalog catalog(
      file_, endpoints.codeHostWebRoot, *library_, dispatcher_,
      [&client](const SkillListing& listing) { return client.fetchDetail(listing); },
      [this] { return now_; });
  // Each call steps the clock just past a day from the previous check, so the entry is always due
  // and a request goes out.
  const auto check = [&] {
    now_ += 86401s;
    catalog.refresh(library_->skills());
    catalog.waitForFetches();
    dispatcher_.runPending();
    return *catalog.meta(skill("PDF Tools"));
  };
  const std::string path = "/raw/acme/tools/HEAD/skills/pdf/SKILL.md";

  catalog.recordInstall(skill("PDF Tools"), "acme", "tools", "pdf", "Use it.");
  // The header, the blank line after it and the final newline must all drop out before hashing:
  // what remains is "Use it.", the very text recorded at install.
  code.reply(path, {200, "---\nname: PDF 2\nversion: 2\n---\n\nUse it.\n", "text/plain"});
  auto entry = check();
  EXPECT_EQ(code.queries(path).size(), 1u);
  EXPECT_EQ(entry.lastChecked, now_);
  EXPECT_EQ(entry.latestHash, entry.installedHash) << "only the header changed";
  EXPECT_FALSE(entry.hasUpdate());

  // Here the body differs as well, so the latest digest departs from the installed one and an
  // update shows.
  code.reply(path, {200, "---\nname: PDF\n---\nUse it twice.\n", "text/plain"});
  entry = check();
  EXPECT_EQ(entry.latestHash, SkillCatalog::sha256Hex("Use it twice."));
  EXPECT_TRUE(entry.hasUpdate());
}

TEST_F(SkillCatalogTest, KeysFollowTheLibraryAndPruneSkipsAFailedListing) {
  AgentSkill unsaved;
  // This skill is not in the library, so its key comes from the title: "My Skill!" becomes
  // "my-skill", lower case with the punctuation dropped.
  unsaved.title = "My Skill!";
  catalog().recordInstall(unsaved, "acme", "tools", "mine", "x");
  EXPECT_TRUE(catalog().metas().count("my-skill"));
  EXPECT_TRUE(catalog().meta(unsaved));

  // Entries stored under a title move to the skill's key when the file is read.
  catalog_.reset();
  testing::writeText(file_, R"({"Code Review":{"owner":"a","repo":"r","skillId":"cr",)"
                            R"("installedHash":"h","lastChecked":0}})");
  EXPECT_TRUE(catalog().metas().count("code-review"));
  // Stored times count from the start of 2001, not from 1970, so a stored 0 reads as 1 January
  // 2001. The entry also has no latestHash, which is allowed.
  EXPECT_EQ(catalog().meta(skill("Code Review"))->lastChecked,
            std::chrono::sys_days{std::chrono::year{2001} / 1 / 1});
  // The move reaches the disk too: the file is rewritten under the new key, not just the entries
  // in memory.
  EXPECT_TRUE(parseJson(readFile(file_)).contains("code-review"));

  // An entry lacking a required member voids the file.
  catalog_.reset();
  // installedHash and lastChecked are the members left out here.
  testing::writeText(file_, R"({"code-review":{"owner":"a","repo":"r","skillId":"cr"}})");
  EXPECT_THAT(catalog().metas(), IsEmpty());

  // A listing that failed publishes no skills and prunes nothing; a real empty library does.
  catalog().recordInstall(skill("Code Review"), "a", "r", "cr", "x");
  // Moving the folder away makes the listing fail. The library then publishes no skills, just as
  // an empty folder would, so lastListingFailed is what tells the two apart; pruning here would
  // lose the install records over a folder that is briefly gone.
  fs::rename(library_->skillsDirectory(), home_ / "elsewhere");
  library_->loadSkills();
  ASSERT_TRUE(library_->lastListingFailed());
  refresh();
  EXPECT_EQ(catalog().metas().size(), 1u);
  fs::create_directories(library_->skillsDirectory());
  library_->loadSkills();
  refresh();
  EXPECT_THAT(catalog().metas(), IsEmpty());
}

// Digests are kept in the catalog file as text, so their letter case is part of the stored format.
TEST(SkillCatalogDigest, IsSha256InLowerCaseHex) {
  EXPECT_EQ(SkillCatalog::sha256Hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

using SkillsCacheTest = testing::TemporaryHomeTest;

TEST_F(SkillsCacheTest, LandingRoundTripsAndABrokenFileGivesNone) {
  // The fetch time is in whole seconds, so equality after the round trip does not hang on
  // fractions.
  const SkillsCache::Landing landing{
      {SkillGroup{"a/x", "a", "x", {{"1", "a", "x", "one", "One", 7}}}},
      system_clock::time_point(std::chrono::seconds(1'772'000'000))};
  SkillsCache::save(landing, home_);
  EXPECT_FALSE(fs::exists(SkillsCache::url(home_))) << "~/.agent is not created";
  EXPECT_EQ(SkillsCache::load(home_), std::nullopt);

  fs::create_directories(home_ / ".agent");
  SkillsCache::save(landing, home_);
  EXPECT_EQ(SkillsCache::load(home_), landing);
  EXPECT_EQ(SkillsCache::load(), landing) << "the home folder by default";

  auto json = parseJson(readFile(SkillsCache::url(home_)));
  // An unknown member is ignored and the landing still loads.
  json["extra"] = 1;
  testing::writeText(SkillsCache::url(home_), json.dump());
  EXPECT_EQ(SkillsCache::load(home_), landing);
  // A copy loses the member, so json stays complete and the later removal of fetchedAt is tested
  // by itself.
  auto withoutInstalls = json;
  // One member missing deep inside a group voids the whole landing, not just that skill.
  withoutInstalls["featured"][0]["skills"][0].erase("installs");
  testing::writeText(SkillsCache::url(home_), withoutInstalls.dump());
  EXPECT_EQ(SkillsCache::load(home_), std::nullopt);
  json.erase("fetchedAt");
  testing::writeText(SkillsCache::url(home_), json.dump());
  EXPECT_EQ(SkillsCache::load(home_), std::nullopt);
}

}  // namespace
}  // namespace varno
