/*
 * Exercises the model that installs a group of skills from a public index, against a real skill
 * library on disk. A test writes library files and fills the table of fetchable details, then
 * builds the model, which ticks the listings whose names no library title matches. Installing runs
 * in two stages: the fetch answers from the table, and its outcome takes effect when the manual
 * dispatcher is run. Files, catalog entries and the model's texts are then checked. The table has
 * to be filled before an install starts, and library files written before the model is built.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/SkillCatalog.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoControlPlane/SelfWriteGuard.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "ViewModels/Discover/SkillGroupInstallModel.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

namespace varno::testing {
namespace {

// The full id, such as "acme/tools/pdf", is what ticks are keyed by, while the fetch is asked for
// the bare skillId, "pdf".
SkillListing installListing(const std::string& skillId, const std::string& name,
                            std::int64_t installs = 0) {
  return {"acme/tools/" + skillId, "acme", "tools", skillId, name, installs};
}

// The description goes into its field but not into the raw front matter, which holds just the
// name. A test that needs more front matter replaces raw itself.
SkillDetail installDetail(const std::string& name, const std::string& instructions) {
  SkillDetail detail;
  detail.name = name;
  detail.description = "About " + name;
  detail.instructions = instructions;
  detail.raw = "---\nname: " + name + "\n---\n" + instructions;
  return detail;
}

// Binary mode keeps line endings as they are on disk, so a before-and-after comparison is byte for
// byte. A file that can't be opened reads as an empty string.
std::string installFileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The inspector's model over a temporary home's skill library and catalog file, with a fetch
// that answers from the test's table and a manual dispatcher.
class SkillGroupInstallModelTest : public TemporaryHomeTest {
 protected:
  // The catalog's own detail lookup finds nothing, so what gets installed here comes from the
  // model's fetch. The skills directory must exist before writeSkill opens a file in it, since an
  // ofstream creates no folders.
  SkillGroupInstallModelTest()
      : library_(home_, guard_),
        catalog_(home_ / "support/installed-skills-meta.json", "https://code.example", library_,
                 dispatcher_, [](const SkillListing&) { return std::optional<SkillDetail>(); }) {
    fs::create_directories(library_.skillsDirectory());
  }

  // Loads the library first so that files from writeSkill count as installed when the model picks
  // its starting ticks. Calling it again replaces the model.
  void makeModel(std::vector<SkillListing> listings) {
    library_.loadSkills();
    model_ = std::make_unique<SkillGroupInstallModel>(
        SkillGroupInstallModel::Services{library_, catalog_, dispatcher_,
                                         [this](const std::string& owner, const std::string& repo,
                                                const std::vector<std::string>& ids) {
                                           // Taken because the fetch may run away from the test's
                                           // thread. The tests read asked_ without the lock, after
                                           // waitForFetch has returned.
                                           std::lock_guard lock(mutex_);
                                           asked_ = {owner, repo, ids};
                                           return details_;
                                         },
                                         "https://code.example"},
        SkillGroup{"acme/tools", "acme", "tools", std::move(listings)});
  }

  // The title in the header, not the file name, is what a listing's name is compared with.
  void writeSkill(const std::string& file, const std::string& title) {
    std::ofstream(library_.skillsDirectory() / file)
        << "<!--\ntitle: " << title << "\nactive: true\n-->\nMine.\n";
  }

  // Waits before running the dispatcher, so the fetch's outcome is already queued. Running the
  // dispatcher first could find nothing to do and leave the install unfinished.
  void install() {
    model_->installSelected();
    model_->waitForFetch();
    dispatcher_.runPending();
  }

  std::vector<std::string> titles() const {
    std::vector<std::string> result;
    for (const auto& skill : library_.skills()) result.push_back(skill.title);
    return result;
  }

  // Declaration order matters: library_ is built from guard_, and catalog_ from library_ and
  // dispatcher_. model_ comes last and so is destroyed first, while the table and mutex its fetch
  // uses still exist.
  SelfWriteGuard guard_;
  ManualDispatcher dispatcher_;
  AgentSkillManager library_;
  SkillCatalog catalog_;
  std::mutex mutex_;
  // Keyed by skillId. An id left out stands for a skill with no resolvable SKILL.md.
  std::map<std::string, SkillDetail> details_;
  struct Asked {
    std::string owner;
    std::string repo;
    std::vector<std::string> ids;
  } asked_;
  std::unique_ptr<SkillGroupInstallModel> model_;
};

TEST(SkillDiscoverBadgeTextTest, InstallCountsReadShort) {
  struct Case {
    std::int64_t count;
    const char* text;
  };
  // Thousands are rounded, so 1400 gives "1k" and 1600 gives "2k". The unit is picked before
  // rounding, which is why 999999 reads "1000k" and not "1.0m". Counts under 1000, negative ones
  // included, are printed as they are.
  for (const auto& [count, text] :
       {Case{-5, "-5"}, Case{0, "0"}, Case{999, "999"}, Case{1000, "1k"}, Case{1400, "1k"},
        Case{1600, "2k"}, Case{999999, "1000k"}, Case{1000000, "1.0m"}, Case{2500000, "2.5m"}}) {
    EXPECT_EQ(SkillDiscoverBadgeText::installs(count), text) << count;
  }
}

TEST_F(SkillGroupInstallModelTest, ShowingAGroupTicksEveryListingNotInTheLibrary) {
  writeSkill("pdf.md", "Pdf Tools");
  writeSkill("csv.md", "csv helper");
  makeModel({installListing("pdf", "Pdf Tools", 1600), installListing("csv", "Csv Helper"),
             installListing("zip", "Zip")});
  EXPECT_TRUE(model_->isInstalled(model_->group().skills[0]));
  // Letter case counts: "csv helper" is another skill.
  EXPECT_FALSE(model_->isInstalled(model_->group().skills[1]));
  EXPECT_FALSE(model_->isSelected("acme/tools/pdf"));
  EXPECT_TRUE(model_->isSelected("acme/tools/csv"));
  EXPECT_TRUE(model_->isSelected("acme/tools/zip"));
  // Of three listings one is installed, leaving csv and zip.
  EXPECT_EQ(model_->selectedText(), "2 selected");
  EXPECT_EQ(model_->installButtonTitle(), "Install 2");
  EXPECT_TRUE(model_->installEnabled());
  // With both installable listings ticked there is nothing left to add, even though pdf is
  // unticked.
  EXPECT_FALSE(model_->canSelectAll());
  EXPECT_TRUE(model_->canSelectNone());
  EXPECT_EQ(SkillGroupInstallModel::installsText(model_->group().skills[0]), "2k installs");

  model_->selectNone();
  EXPECT_EQ(model_->installButtonTitle(), "Install");
  EXPECT_FALSE(model_->installEnabled());
  EXPECT_TRUE(model_->canSelectAll());
  EXPECT_FALSE(model_->canSelectNone());

  // An installed listing cannot be ticked.
  model_->toggle("acme/tools/pdf");
  // Starts from no ticks, so one tick in the end shows that zip was added and the toggle of pdf
  // did nothing.
  model_->toggle("acme/tools/zip");
  EXPECT_FALSE(model_->isSelected("acme/tools/pdf"));
  EXPECT_EQ(model_->selectedText(), "1 selected");
}

TEST_F(SkillGroupInstallModelTest, AGroupWithNothingToInstallSaysSo) {
  writeSkill("pdf.md", "Pdf Tools");
  makeModel({installListing("pdf", "Pdf Tools")});
  EXPECT_TRUE(model_->allInstalled());
  EXPECT_FALSE(model_->installEnabled());
  EXPECT_EQ(model_->installButtonTitle(), "Install");
  // An empty group counts as all installed, since no listing in it is missing from the library.
  makeModel({});
  EXPECT_TRUE(model_->allInstalled());
}

TEST_F(SkillGroupInstallModelTest, ASkillWithoutSkillFileIsReportedAndStaysTicked) {
  details_["one"] = installDetail("One", "Do one.");
  // The empty name makes the install fall back to "Three". No detail is given for "two", which is
  // the one that fails.
  details_["three"] = installDetail("", "Do three.");
  makeModel({installListing("one", "One"), installListing("two", "Two"),
             installListing("three", "Three")});
  // Takes the steps of install() one at a time, to look at the model while the install is still
  // under way.
  model_->installSelected();
  EXPECT_TRUE(model_->installing());
  EXPECT_EQ(model_->progressText(), "Installing 3 skills\u2026");
  EXPECT_EQ(model_->installButtonTitle(), "Installing\u2026");
  EXPECT_FALSE(model_->installEnabled());
  model_->waitForFetch();
  dispatcher_.runPending();

  EXPECT_FALSE(model_->installing());
  EXPECT_EQ(model_->progressText(), "Installed 2 of 3 \u2014 1 had no resolvable SKILL.md.");
  EXPECT_EQ(asked_.owner, "acme");
  EXPECT_EQ(asked_.repo, "tools");
  EXPECT_THAT(asked_.ids, ElementsAre("one", "two", "three"));
  EXPECT_FALSE(model_->isSelected("acme/tools/one"));
  // Keeping the tick lets the user try the failed one again, while the two that went in lose
  // theirs.
  EXPECT_TRUE(model_->isSelected("acme/tools/two"));
  EXPECT_FALSE(model_->isSelected("acme/tools/three"));
  // A detail without a name installs under the listing's.
  EXPECT_THAT(titles(), ElementsAre("One", "Three"));
  for (const auto& skill : library_.skills()) {
    EXPECT_THAT(skill.tags, ElementsAre("public-index"));
    EXPECT_TRUE(skill.isActive);
  }
  // Catalog entries are keyed by the installed file's name without its extension, here "one".
  const auto meta = catalog_.metas().at("one");
  EXPECT_EQ(meta.skillId, "one");
  // The hash covers the instructions alone, not the raw text with its front matter.
  EXPECT_EQ(meta.installedHash, SkillCatalog::sha256Hex("Do one."));
  EXPECT_FALSE(meta.hasUpdate());
}

TEST_F(SkillGroupInstallModelTest, AnInstalledSkillKeepsTheAuthorsDescriptionAndTags) {
  auto detail = installDetail("Commit Helper", "1. Run `git diff --staged`.");
  detail.description = "Writes clear conventional commit messages from a staged diff.";
  // The tag appears nowhere but in this raw text, so finding it later proves the front matter was
  // read. The carriage returns check that Windows line endings don't end up in the values.
  detail.raw = "---\r\nname: Commit Helper\r\ndescription: " + detail.description +
               "\r\ntags: [git]\r\n---\r\n\r\n" + detail.instructions + "\r\n";
  details_["commit"] = detail;
  makeModel({installListing("commit", "Commit Helper")});
  install();

  ASSERT_EQ(library_.skills().size(), 1u);
  const auto& skill = library_.skills()[0];
  EXPECT_EQ(skill.description, detail.description);
  // The index's own tag comes first, then the author's.
  EXPECT_THAT(skill.tags, ElementsAre("public-index", "git"));
  // The newline straight after the description shows that it is written whole and unquoted, with
  // no stray carriage return.
  EXPECT_NE(SkillsInjector::defaultComposeSkillFile(skill).find(
                "description: " + detail.description + "\n"),
            std::string::npos);
  // Activation rewrites the file and keeps the description.
  library_.setActive(false, {"Commit Helper"});
  EXPECT_EQ(library_.skills()[0].description, detail.description);
}

// The three titles all lead to the file name "pdf-tools". The user's file holds it already, so the
// first install gets "pdf-tools-2" and the second "pdf-tools-3", in listing order.
TEST_F(SkillGroupInstallModelTest, AnInstallNeverWritesOverALibrarySkill) {
  writeSkill("pdf-tools.md", "pdf tools");
  details_["pdf"] = installDetail("Pdf Tools", "Fill forms.");
  details_["pdf2"] = installDetail("Pdf Tools", "Merge files.");
  makeModel({installListing("pdf", "Pdf Tools"), installListing("pdf2", "PDF-Tools")});
  // Read before the install, to prove afterwards that the user's file didn't change by a single
  // byte.
  const auto before = installFileText(library_.skillsDirectory() / "pdf-tools.md");
  install();

  EXPECT_EQ(model_->progressText(), "Installed 2 skills.");
  EXPECT_EQ(installFileText(library_.skillsDirectory() / "pdf-tools.md"), before);
  EXPECT_NE(installFileText(library_.skillsDirectory() / "pdf-tools-2.md").find("Fill forms."),
            std::string::npos);
  EXPECT_NE(installFileText(library_.skillsDirectory() / "pdf-tools-3.md").find("Merge files."),
            std::string::npos);
  EXPECT_EQ(catalog_.metas().at("pdf-tools-2").skillId, "pdf");
  EXPECT_EQ(catalog_.metas().at("pdf-tools-3").skillId, "pdf2");
  // An entry here would tie the user's own skill to the index.
  EXPECT_FALSE(catalog_.metas().contains("pdf-tools"));
}

TEST_F(SkillGroupInstallModelTest, AnotherGroupStartsTickedWithoutTheLastProgress) {
  details_["one"] = installDetail("One", "Do one.");
  makeModel({installListing("one", "One")});
  install();
  ASSERT_EQ(model_->progressText(), "Installed 1 skill.");
  // Switching groups on the same model must drop the old progress text and work out the ticks
  // anew.
  model_->setGroup(SkillGroup{"b/c", "b", "c", {{"b/c/x", "b", "c", "x", "X", 3}}});
  EXPECT_EQ(model_->progressText(), std::nullopt);
  EXPECT_TRUE(model_->isSelected("b/c/x"));
  EXPECT_EQ(model_->sourceURL(), "https://code.example/b/c");
  EXPECT_EQ(model_->avatarURL(), "https://code.example/b.png?size=80");
}

}  // namespace
}  // namespace varno::testing
