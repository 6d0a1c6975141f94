/*
 * Tests the inspector's view model against a real skill library and a real install catalog in a
 * temporary home, with a scripted fetcher in place of the repository. Each test shows a skill,
 * changes the draft or the switch or starts an update, then compares the model with the files on
 * disk. A fetch and its outcome are two steps: the fetch can run in the background, and its result
 * waits in the manual dispatcher until the test runs it. Tests can therefore look at the state in
 * between, and must call settle(), or do its two steps themselves, before checking results. The
 * clock is a field that the catalog reads through a callback, so time moves only when a test moves
 * it.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <tuple>

#include "Managers/Network/CurlHttpGet.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/SkillCatalog.hpp"
#include "Managers/Skills/SkillsRegistryClient.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "ViewModels/Skills/SkillInspectorModel.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using varno::testing::readText;

namespace varno {
namespace {

// A skill library under a temporary home, written through the library: Alpha (tags, installed
// from acme/tools with newer instructions there), Beta (no tags, installed from acme/tools, up
// to date) and Custom (written by hand, no origin). The repository answers what the test says.
class SkillInspectorModelTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    fs::create_directories(home_ / ".agent/skills");
    fs::create_directories(home_ / "support");
    library_ = std::make_unique<AgentSkillManager>(home_, guard_);
    write("Alpha", {"pdf", "docs"}, "Reads PDF files.");
    write("Beta", {}, "Writes reports.");
    write("Custom", {"mine"}, "Made by hand.");
    library_->loadSkills();
    // Built after the library has loaded, because recordInstall and refresh below are handed
    // skills looked up in it.
    catalog_ =
        std::make_unique<SkillCatalog>(home_ / "support/installed-skills-meta.json", std::nullopt,
                                       *library_, dispatcher_, fetcher(), [this] { return now_; });
    catalog_->recordInstall(skill("Alpha"), "acme", "tools", "alpha", "Reads PDF files.");
    catalog_->recordInstall(skill("Beta"), "acme", "tools", "beta", "Writes reports.");
    // A day later the repository holds new instructions for Alpha only.
    now_ += 86401s;
    // Alpha's answer differs from the text recorded at install and Beta's equals it, so after the
    // refresh Alpha alone offers an update.
    answers_["alpha"] = "Reads PDF files, forms too.";
    answers_["beta"] = "Writes reports.";
    catalog_->refresh(library_->skills());
    // The fetches have to end before runPending, or their outcomes might not be queued yet and
    // Alpha would have no update to show.
    catalog_->waitForFetches();
    dispatcher_.runPending();
    // Forgets the fetches of the setup, so that a test counts only those it causes itself.
    fetched_.clear();
    // Moves the clock past the refresh, so an entry whose lastChecked equals now_ must have been
    // checked again by the test's own update.
    now_ += 60s;
  }

  // The fetcher captures this fixture and uses mutex_, answers_ and fetched_, which are declared
  // after the model and the catalog and so are destroyed before them. Work still running has to
  // end here, while those fields exist.
  void TearDown() override {
    if (model_) model_->waitForWork();
    model_.reset();
    catalog_->waitForFetches();
  }

  void write(const std::string& title, std::vector<std::string> tags, const std::string& body,
             bool active = true) {
    AgentSkill skill;
    skill.title = title;
    skill.isActive = active;
    skill.tags = std::move(tags);
    skill.content = body + "\n";
    library_->saveSkill(skill);
  }

  // Answers each listing by its skill id from `answers_` (nullopt: nothing resolvable).
  SkillCatalog::FetchDetail fetcher() {
    return [this](const SkillListing& listing) -> std::optional<SkillDetail> {
      // The fetcher may be called from a worker thread, so both the log and the answers are used
      // under the lock.
      std::lock_guard lock(mutex_);
      // Logged before the answer is looked up, so a fetch that resolves nothing still counts as
      // one fetch.
      fetched_.push_back(listing.id + " " + listing.owner + " " + listing.repo + " " +
                         listing.name);
      const auto answer = answers_.find(listing.skillId);
      if (answer == answers_.end() || !answer->second) return std::nullopt;
      return SkillDetail{listing.name, "", std::nullopt, std::nullopt, *answer->second, "raw", {}};
    };
  }

  // Created on first use, so a test that builds its own inspector does not get a second one. That
  // is why TearDown checks for null.
  SkillInspectorModel& model() {
    if (!model_) {
      model_ = std::make_unique<SkillInspectorModel>(*library_, *catalog_, dispatcher_, fetcher(),
                                                     [this] { ++deletes_; });
    }
    return *model_;
  }

  // Looks the skill up by title on each call. Saves and reloads can change the library's list, so
  // tests ask again afterwards instead of keeping the reference. An unknown title throws and so
  // fails the test at once.
  const AgentSkill& skill(const std::string& title) const {
    for (const auto& skill : library_->skills()) {
      if (skill.title == title) return skill;
    }
    throw std::runtime_error("no skill " + title);
  }

  // Returns a copy of the path, which stays usable after the skill itself is gone. The skill must
  // have a file, since the optional is dereferenced unchecked.
  fs::path fileOf(const std::string& title) const { return *skill(title).fileURL; }
  std::string catalogFile() const { return readText(catalog_->fileURL()); }

  // Lets the update fetches finish and applies their outcome.
  void settle() {
    // Waiting comes first: runPending handles only what is already queued, so an outcome posted
    // later would be missed.
    model().waitForWork();
    dispatcher_.runPending();
  }

  SelfWriteGuard guard_;
  ManualDispatcher dispatcher_;
  std::unique_ptr<AgentSkillManager> library_;
  std::unique_ptr<SkillCatalog> catalog_;
  std::unique_ptr<SkillInspectorModel> model_;
  std::chrono::system_clock::time_point now_ =
      std::chrono::sys_days{std::chrono::year{2026} / 3 / 1};
  // Guards answers_ and fetched_ inside the fetcher. Test bodies use them without it, so they do
  // so only before an update starts or after it has settled.
  std::mutex mutex_;
  // Keyed by the id in the repository, such as "alpha", not by the title "Alpha".
  std::map<std::string, std::optional<std::string>> answers_;
  std::vector<std::string> fetched_;
  int deletes_ = 0;
};

TEST_F(SkillInspectorModelTest, TheDraftBelongsToItsSkillAcrossReloadsAndAnotherSkillReplacesIt) {
  auto& inspector = model();
  inspector.show(skill("Alpha"));
  EXPECT_EQ(inspector.draftContent(), skill("Alpha").content);
  EXPECT_TRUE(inspector.isActive());
  EXPECT_EQ(inspector.loadedSkillID(), skill("Alpha").id);

  inspector.setDraftContent("Edited.");
  inspector.setActive(false);
  inspector.setEditorExpanded(true);
  // The same skill again (the column hands it over once more) and a reload of the library.
  inspector.show(skill("Alpha"));
  // Written behind the library's back with one tag fewer and a new body, so following the reload
  // and keeping the draft can be told apart.
  testing::writeText(fileOf("Alpha"), "<!--\ntitle: Alpha\nactive: true\ntags: pdf\n-->\nNew.");
  library_->loadSkills();
  EXPECT_EQ(inspector.skill()->content, skill("Alpha").content) << "the reload is followed";
  EXPECT_EQ(inspector.skill()->tags, std::vector<std::string>{"pdf"});
  EXPECT_EQ(inspector.draftContent(), "Edited.");
  EXPECT_FALSE(inspector.isActive());
  EXPECT_TRUE(inspector.editorExpanded());
  EXPECT_EQ(readText(fileOf("Alpha")).find("active: false"), std::string::npos)
      << "the switch writes nothing on its own";

  // Another skill takes the draft and the switch and collapses the editor; coming back to the
  // first one loads it afresh.
  write("Gamma", {}, "Off.", false);
  inspector.show(skill("Gamma"));
  EXPECT_EQ(inspector.draftContent(), skill("Gamma").content);
  EXPECT_FALSE(inspector.isActive());
  EXPECT_FALSE(inspector.editorExpanded());
  // Alpha's file still says active: true, so the switch must come from the skill, not from Gamma's
  // false or the false set earlier and never saved.
  inspector.show(skill("Alpha"));
  EXPECT_EQ(inspector.draftContent(), skill("Alpha").content);
  EXPECT_TRUE(inspector.isActive());
}

TEST_F(SkillInspectorModelTest, SaveIsEnabledOnlyWhileTheDraftOrTheSwitchDiffers) {
  const std::string stored = skill("Beta").content;
  struct Case {
    const char* name;
    std::string draft;
    bool active;
    bool enabled;
  };
  const std::vector<Case> cases{
      {"as loaded", stored, true, false},       {"text edited", stored + "More.", true, true},
      {"text typed back", stored, true, false}, {"switch off", stored, false, true},
      {"both changed", "", false, true},        {"both back", stored, true, false},
  };
  auto& inspector = model();
  inspector.show(skill("Beta"));
  // The cases run in order on one inspector with no save between them. "Text typed back" follows
  // "text edited", so Save must go off again when the values match, not stay on because something
  // was once touched.
  for (const auto& each : cases) {
    inspector.setDraftContent(each.draft);
    inspector.setActive(each.active);
    EXPECT_EQ(inspector.isSaveEnabled(), each.enabled) << each.name;
  }
}

TEST_F(SkillInspectorModelTest, SaveWritesTheDraftWithTheSwitchUnderARebuiltHeader) {
  auto& inspector = model();
  inspector.show(skill("Alpha"));
  const std::string id = skill("Alpha").id;
  // A comment header the user left in the draft gives way to the one the library writes.
  inspector.setDraftContent("<!--\ntitle: Old\nactive: true\n-->\n\nNew body.\n");
  inspector.setActive(false);
  inspector.save();
  // The switch and the library's title win over the draft's own header: title Old and active: true
  // become Alpha and false. The blank line after the old header and the final line break are
  // dropped as well.
  EXPECT_EQ(readText(fileOf("Alpha")),
            "<!--\ntitle: Alpha\nactive: false\ntags: pdf,docs\n-->\nNew body.");
  EXPECT_EQ(skill("Alpha").id, id);
  EXPECT_FALSE(skill("Alpha").isActive);
  EXPECT_EQ(inspector.skill()->content, skill("Alpha").content);
  // The draft and the switch stay as they were; the draft is not the file, so Save stays on.
  EXPECT_EQ(inspector.draftContent(), "<!--\ntitle: Old\nactive: true\n-->\n\nNew body.\n");
  EXPECT_FALSE(inspector.isActive());
  EXPECT_EQ(inspector.loadedSkillID(), id);
  EXPECT_TRUE(inspector.isSaveEnabled());

  // A draft equal to the written file leaves nothing to save.
  inspector.setDraftContent(skill("Alpha").content);
  // The switch is still off, but the save stored it as off, so with the text equal too neither
  // value differs.
  EXPECT_FALSE(inspector.isSaveEnabled());
}

TEST_F(SkillInspectorModelTest, SavingOnlyTheSwitchChangesOnlyTheActiveValue) {
  const std::string written =
      "---\nname: Beta\ndescription: Writes reports.\nactive: true\n---\nBody\n";
  testing::writeText(fileOf("Beta"), written);
  library_->loadSkills();
  auto& inspector = model();
  inspector.show(skill("Beta"));
  // The draft stays as loaded, so the switch is the only difference. The dashed header then
  // survives with its description and the final line break, where an edited draft gets a rebuilt
  // comment header.
  inspector.setActive(false);
  inspector.save();
  EXPECT_EQ(readText(fileOf("Beta")),
            "---\nname: Beta\ndescription: Writes reports.\nactive: false\n---\nBody\n");
  EXPECT_FALSE(skill("Beta").isActive);
}

TEST_F(SkillInspectorModelTest, DetailsShowWhatTheSkillHas) {
  struct Case {
    std::string description;
    std::vector<std::string> tags;
    std::int64_t tokens;
    bool showsDescription;
    bool showsTags;
    const char* tokensText;
  };
  const std::vector<Case> cases{
      {"Reads PDF files.", {"pdf", "docs"}, 12, true, true, "12 tok in prompt"},
      {"", {"pdf"}, 0, false, true, "0 tok in prompt"},
      {"Writes reports.", {}, 1, true, false, "1 tok in prompt"},
  };
  auto& inspector = model();
  for (const auto& each : cases) {
    // A changed copy that is never stored. All three copies carry Custom's id, so the details must
    // follow the skill handed to show() even when the same one is shown again.
    AgentSkill shown = skill("Custom");
    shown.description = each.description;
    shown.tags = each.tags;
    shown.estimatedTokens = each.tokens;
    inspector.show(shown);
    EXPECT_EQ(inspector.showsDescription(), each.showsDescription) << each.tokensText;
    EXPECT_EQ(inspector.showsTags(), each.showsTags) << each.tokensText;
    EXPECT_EQ(inspector.tags(), each.tags);
    EXPECT_EQ(inspector.tokensText(), each.tokensText);
  }

  // Expanded, only the editor shows and nothing scrolls.
  EXPECT_TRUE(inspector.scrollsContent());
  inspector.setEditorExpanded(true);
  EXPECT_FALSE(inspector.scrollsContent());
  EXPECT_FALSE(inspector.showsDetails());
}

TEST_F(SkillInspectorModelTest, AnUpdateRewritesTheFileAndTheCatalogAndPutsTheTextInTheDraft) {
  auto& inspector = model();
  inspector.show(skill("Alpha"));
  EXPECT_TRUE(inspector.showsUpdate());
  EXPECT_EQ(inspector.updateTitle(), "Update");
  inspector.setDraftContent("Unsaved.");

  inspector.updateFromSource();
  // Holds even if the fetch has already finished, because the outcome is applied only when
  // settle() runs the dispatcher.
  EXPECT_TRUE(inspector.isUpdating());
  EXPECT_EQ(inspector.updateTitle(), "Updating\u2026");
  EXPECT_FALSE(inspector.updateEnabled());
  settle();

  // One fetch, logged as id, owner, repo and name. The id joins the recorded origin,
  // acme/tools/alpha, while the name is the local title.
  EXPECT_EQ(fetched_, std::vector<std::string>{"acme/tools/alpha acme tools Alpha"});
  EXPECT_FALSE(inspector.isUpdating());
  EXPECT_EQ(readText(fileOf("Alpha")),
            "<!--\ntitle: Alpha\nactive: true\ntags: pdf,docs\n-->\nReads PDF files, forms too.");
  const auto entry = catalog_->meta(skill("Alpha"));
  ASSERT_TRUE(entry);
  // The hash covers the instructions alone, without the header the library writes above them. With
  // both hashes equal, the update is no longer offered.
  EXPECT_EQ(entry->installedHash, SkillCatalog::sha256Hex("Reads PDF files, forms too."));
  EXPECT_EQ(entry->latestHash, entry->installedHash);
  EXPECT_EQ(entry->lastChecked, now_);
  EXPECT_EQ((std::tuple{entry->owner, entry->repo, entry->skillId}),
            (std::tuple{std::string("acme"), std::string("tools"), std::string("alpha")}));
  EXPECT_NE(catalogFile().find(entry->installedHash), std::string::npos) << "saved";
  EXPECT_FALSE(inspector.showsUpdate());
  // The draft holds the instructions without a header, so it differs from the file.
  EXPECT_EQ(inspector.draftContent(), "Reads PDF files, forms too.");
  EXPECT_TRUE(inspector.isSaveEnabled());
}

TEST_F(SkillInspectorModelTest, AnUpdateRewritesEvenWhenTheSourceHoldsTheInstalledText) {
  // Beta's check found nothing new, yet an update (as for a skill whose text was edited here)
  // writes the source's text and checks the entry anew.
  testing::writeText(fileOf("Beta"), "<!--\ntitle: Beta\nactive: false\ntags: \n-->\nLocal.");
  // The local text differs from the source and the skill is off. The update replaces the text but
  // keeps active: false, and the local edit alone does not make showsUpdate() true.
  library_->loadSkills();
  auto& inspector = model();
  inspector.show(skill("Beta"));
  EXPECT_FALSE(inspector.showsUpdate());
  inspector.updateFromSource();
  settle();
  EXPECT_EQ(readText(fileOf("Beta")),
            "<!--\ntitle: Beta\nactive: false\ntags: \n-->\nWrites reports.");
  EXPECT_EQ(catalog_->meta(skill("Beta"))->lastChecked, now_);
}

// What keeps an update from being applied; each leaves the file, the catalog and the draft.
enum class SkillUpdateFailure {
  nothingResolvable,
  emptyInstructions,
  skillDeletedMeanwhile,
  noRepository
};

class SkillInspectorUpdateFailureTest : public SkillInspectorModelTest,
                                        public ::testing::WithParamInterface<SkillUpdateFailure> {};

TEST_P(SkillInspectorUpdateFailureTest, ChangesNothing) {
  const SkillUpdateFailure failure = GetParam();
  auto& inspector = model();
  inspector.show(skill("Alpha"));
  inspector.setDraftContent("Unsaved.");
  const fs::path file = fileOf("Alpha");
  if (failure == SkillUpdateFailure::nothingResolvable) answers_["alpha"] = std::nullopt;
  // Only white space, which counts as no instructions although the fetch itself succeeds.
  if (failure == SkillUpdateFailure::emptyInstructions) answers_["alpha"] = " \n";
  if (failure == SkillUpdateFailure::noRepository) {
    // An origin with an empty repo leaves nothing to fetch from, so this is the one case that
    // expects no fetch.
    catalog_->recordInstall(skill("Alpha"), "acme", "", "alpha", "x");
  }
  // Read after the failure is prepared, so the entry that recordInstall has just written belongs
  // to the state that must not change.
  const std::string fileBefore = readText(file);
  const std::string catalogBefore = catalogFile();
  // Without this, a catalog that was never written would compare equal as two empty texts.
  ASSERT_FALSE(catalogBefore.empty());

  inspector.updateFromSource();
  // The skill disappears after the update has started and before its outcome is applied, so the
  // check for it has to be made when applying.
  if (failure == SkillUpdateFailure::skillDeletedMeanwhile) {
    fs::remove(file);
    library_->loadSkills();
  }
  settle();

  EXPECT_EQ(fetched_.size(), failure == SkillUpdateFailure::noRepository ? 0u : 1u);
  if (failure == SkillUpdateFailure::skillDeletedMeanwhile) {
    EXPECT_FALSE(fs::exists(file)) << "the update does not bring the skill back";
  } else {
    EXPECT_EQ(readText(file), fileBefore);
  }
  EXPECT_EQ(catalogFile(), catalogBefore);
  EXPECT_EQ(inspector.draftContent(), "Unsaved.");
  EXPECT_FALSE(inspector.isUpdating());
}

// GoogleTest builds test names from these strings, so each must be unique and made of letters,
// digits or underscores.
std::string skillUpdateFailureName(const ::testing::TestParamInfo<SkillUpdateFailure>& info) {
  switch (info.param) {
    case SkillUpdateFailure::nothingResolvable:
      return "NothingResolvable";
    case SkillUpdateFailure::emptyInstructions:
      return "EmptyInstructions";
    case SkillUpdateFailure::skillDeletedMeanwhile:
      return "SkillDeletedMeanwhile";
    case SkillUpdateFailure::noRepository:
      return "NoRepository";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(Each, SkillInspectorUpdateFailureTest,
                         ::testing::Values(SkillUpdateFailure::nothingResolvable,
                                           SkillUpdateFailure::emptyInstructions,
                                           SkillUpdateFailure::skillDeletedMeanwhile,
                                           SkillUpdateFailure::noRepository),
                         skillUpdateFailureName);

TEST_F(SkillInspectorModelTest, ASkillWithoutOriginHasNoUpdate) {
  auto& inspector = model();
  inspector.show(skill("Custom"));
  EXPECT_FALSE(inspector.showsUpdate());
  // Called although the button is hidden: without an origin the call itself must do nothing, not
  // just be out of reach.
  inspector.updateFromSource();
  EXPECT_FALSE(inspector.isUpdating());
  settle();
  EXPECT_TRUE(fetched_.empty());
}

TEST_F(SkillInspectorModelTest, AnUpdateFinishingAfterTheSelectionMovedLeavesTheOtherDraftAlone) {
  auto& inspector = model();
  inspector.show(skill("Alpha"));
  inspector.updateFromSource();
  inspector.show(skill("Beta"));
  // "Updating…" belongs to Alpha; Beta has none running.
  EXPECT_FALSE(inspector.isUpdating());
  EXPECT_EQ(inspector.updateTitle(), "Update");
  inspector.setDraftContent("Beta, edited.");
  // Alpha's outcome arrives while Beta is shown. It goes to Alpha's file and catalog entry, and
  // Beta's draft is left alone.
  settle();
  EXPECT_EQ(inspector.draftContent(), "Beta, edited.");
  EXPECT_EQ(inspector.loadedSkillID(), skill("Beta").id);
  // Alpha was written all the same.
  EXPECT_NE(readText(fileOf("Alpha")).find("forms too."), std::string::npos);
  EXPECT_FALSE(catalog_->meta(skill("Alpha"))->hasUpdate());

  // While it runs, coming back to Alpha shows it as updating.
  answers_["alpha"] = "Third.";
  // The first update has settled, so the answer could be changed safely, and the catalog does not
  // yet know of "Third.". An update can be started all the same.
  inspector.show(skill("Alpha"));
  inspector.updateFromSource();
  inspector.show(skill("Beta"));
  inspector.show(skill("Alpha"));
  EXPECT_TRUE(inspector.isUpdating());
  settle();
  EXPECT_EQ(inspector.draftContent(), "Third.");
}

TEST_F(SkillInspectorModelTest, AnUpdateFromTheRepositoryServiceRewritesFileAndCatalog) {
  testing::LoopbackServer code;
  Endpoints endpoints;
  // Sends the client's raw file requests to the loopback server, so the real HTTP and parsing path
  // runs without the network.
  endpoints.codeHostRawBaseURL = code.url("/raw/");
  CurlHttpGet http;
  SkillsRegistryClient client(endpoints, http);
  code.reply("/raw/acme/tools/HEAD/skills/alpha/SKILL.md",
             {200, "---\nname: Alpha\ndescription: PDF\n---\n\nReads PDF files, forms too.\n",
              "text/plain"});
  // Declared after the client, which its fetcher holds by reference, so it is destroyed first.
  // settle() would work on the fixture's model instead, hence the two explicit steps below.
  SkillInspectorModel inspector(
      *library_, *catalog_, dispatcher_,
      [&client](const SkillListing& listing) { return client.fetchDetail(listing); }, {});
  inspector.show(skill("Alpha"));
  ASSERT_TRUE(inspector.showsUpdate());
  inspector.updateFromSource();
  inspector.waitForWork();
  dispatcher_.runPending();

  // The fetched header adds only its description. The tags pdf,docs and the switch are the local
  // ones.
  EXPECT_EQ(readText(fileOf("Alpha")),
            "<!--\ntitle: Alpha\ndescription: PDF\nactive: true\ntags: pdf,docs\n-->\nReads PDF "
            "files, forms too.")
      << "the author's current description comes along";
  const auto entry = *catalog_->meta(skill("Alpha"));
  // The served file's header, the blank line below it and the final line break are gone before
  // hashing, so the hash equals that of the bare sentence.
  EXPECT_EQ(entry.installedHash, SkillCatalog::sha256Hex("Reads PDF files, forms too."));
  EXPECT_EQ(entry.latestHash, entry.installedHash);
  EXPECT_FALSE(inspector.showsUpdate());
  EXPECT_FALSE(inspector.isUpdating());
}

// Checks only that the callback given to the model runs, once for one call.
TEST_F(SkillInspectorModelTest, DeleteAsksTheWindow) {
  model().show(skill("Custom"));
  model().deleteSkill();
  EXPECT_EQ(deletes_, 1);
}

}  // namespace
}  // namespace varno
