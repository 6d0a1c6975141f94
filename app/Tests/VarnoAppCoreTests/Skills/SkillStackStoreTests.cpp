/*
 * Checks how skills are grouped into stacks, automatically by the repository they came from or by
 * hand, and how names, descriptions and assignments are kept in a JSON file. The fixture installs
 * four skills in a real library and hands the store three callbacks that answer from its own
 * members, so no network is needed. Most checks go through one string that spells out the whole
 * shelf. Description fetches finish in two steps: the test waits for them, then runs the
 * dispatcher so that their results are delivered.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Managers/Skills/SkillStackStore.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno {
namespace {

// Skills in a library under a temporary home, their origins given by the test.
class SkillStackStoreTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    file_ = home_ / "support/skill-stacks.json";
    fs::create_directories(file_.parent_path());
    library_ = std::make_unique<AgentSkillManager>(home_, guard_);
    for (const auto* title : {"Alpha", "Beta", "Gamma", "Delta"}) {
      library_->installSkill(title, "Body", {}, true, false);
    }
    origins_ = {{"alpha", {"acme", "tools"}}, {"beta", {"acme", "tools"}},
                {"gamma", {"acme", "tools"}}, {"delta", {"solo", "repo"}}};
  }

  // Builds the store on first use, so a test can write the file or change the origins before the
  // store exists. After store_.reset() the next call builds a new one on the same file.
  SkillStackStore& store() {
    if (!store_) {
      SkillStackStore::Sources sources;
      sources.origin = [this](const AgentSkill& skill)
          -> std::optional<std::pair<std::string, std::string>> {
        const auto found = origins_.find(AgentSkillManager::skillKey(skill));
        if (found == origins_.end()) return std::nullopt;
        return found->second;
      };
      sources.iconURL = [](const AgentSkill& skill) -> std::optional<std::string> {
        // Alpha comes first in its stack but has no icon, so the stack's icon has to come from a
        // later member.
        if (skill.title == "Alpha") return std::nullopt;
        return "icon:" + skill.title;
      };
      sources.repoDescription = [this](const std::string& owner,
                                       const std::string& repo) -> std::optional<std::string> {
        // Records each question, so a test can tell which repositories were asked about, including
        // those that give no description.
        asked_.push_back(owner + "/" + repo);
        if (repo == "tools") return "Handy tools";
        return std::nullopt;
      };
      store_ = std::make_unique<SkillStackStore>(file_, *library_, dispatcher_, sources);
    }
    return *store_;
  }

  const AgentSkill& skill(const std::string& title) const {
    for (const auto& skill : library_->skills()) {
      if (skill.title == title) return skill;
    }
    throw std::runtime_error("no skill " + title);
  }

  static std::vector<std::string> titles(const std::vector<AgentSkill>& skills) {
    std::vector<std::string> result;
    for (const auto& skill : skills) result.push_back(skill.title);
    return result;
  }

  // Writes stacks first, then solos, with a space after each title, the last one too: three
  // stacked skills and a solo give "tools[Alpha Beta Gamma ] Delta ".
  std::string shelfText() {
    std::string text;
    const auto shelf = store().shelf(library_->skills());
    for (const auto& stack : shelf.stacks) {
      text += stack.name + "[";
      for (const auto& member : titles(stack.skills)) text += member + " ";
      text += "] ";
    }
    for (const auto& solo : titles(shelf.solos)) text += solo + " ";
    return text;
  }

  fs::path file_;
  SelfWriteGuard guard_;
  ManualDispatcher dispatcher_;
  std::unique_ptr<AgentSkillManager> library_;
  std::map<std::string, std::pair<std::string, std::string>> origins_;
  std::vector<std::string> asked_;
  // Declared last and so destroyed first, while the library, the dispatcher and the members its
  // callbacks use still exist.
  std::unique_ptr<SkillStackStore> store_;
};

TEST_F(SkillStackStoreTest, OriginRepositoriesStackFromTwoSkillsOn) {
  EXPECT_EQ(shelfText(), "tools[Alpha Beta Gamma ] Delta ");
  const auto stack = *store().stack("acme/tools", library_->skills());
  EXPECT_FALSE(stack.isManual);
  EXPECT_EQ(stack.iconURL, "icon:Beta") << "the first member that has one";
  EXPECT_TRUE(stack.allActive());
  library_->setActive(false, {"Alpha"});
  EXPECT_FALSE(store().stack("acme/tools", library_->skills())->allActive());

  // Taking one of three out leaves two; one of two leaves no stack, and the one left joins the
  // solos after the skills without a stack.
  store().removeFromStack(skill("Beta"));
  EXPECT_EQ(shelfText(), "tools[Alpha Gamma ] Beta Delta ");
  store().removeFromStack(skill("Gamma"));
  // Beta and Gamma were taken out and lead the solos; Alpha and Delta, each the only one left of
  // its repository, follow.
  EXPECT_EQ(shelfText(), "Beta Gamma Alpha Delta ");
}

TEST_F(SkillStackStoreTest, ManualStacksKeepTheirNameAndDescription) {
  const std::string id = store().createStack("Favourites", std::string("Mine"));
  EXPECT_TRUE(id.starts_with("manual:"));
  // 7 characters for "manual:" and 36 for the rest of the id.
  EXPECT_EQ(id.size(), 7u + 36u);
  store().assign(skill("Delta"), id);
  // A manual stack shows with a single member, where an automatic one needs two.
  EXPECT_EQ(shelfText(), "tools[Alpha Beta Gamma ] Favourites[Delta ] ");
  EXPECT_EQ(store().description(id), "Mine");

  // No description leaves the old one in place, while an empty string clears it. Renaming an
  // automatic stack changes nothing.
  store().renameStack(id, "Best", std::nullopt);
  EXPECT_EQ(store().description(id), "Mine");
  store().renameStack(id, "Best", std::string());
  EXPECT_EQ(store().description(id), std::nullopt);
  store().renameStack("acme/tools", "Nope", std::string("x"));
  EXPECT_EQ(store().displayName("acme/tools"), "tools");

  // A member moved into a manual stack; deleting it sends the member home.
  store().assign(skill("Alpha"), id);
  EXPECT_EQ(shelfText(), "Best[Alpha Delta ] tools[Beta Gamma ] ");
  store().deleteStack(id);
  EXPECT_EQ(shelfText(), "tools[Alpha Beta Gamma ] Delta ");
  EXPECT_THAT(store().manualStackNames(), IsEmpty());

  // Switching a stack switches its members through the library.
  store().setActive(false, *store().stack("acme/tools", library_->skills()));
  EXPECT_FALSE(skill("Beta").isActive);
  EXPECT_TRUE(skill("Delta").isActive);
}

TEST_F(SkillStackStoreTest, FileIsReadStrictlyAndTitleKeysMoveToSkillKeys) {
  testing::writeText(file_,
                     R"({"manualStackNames":{"manual:X":"Old"},"manualStackDescriptions":{},)"
                     R"("assignments":{"Alpha":"manual:X","Beta":"solo:","beta":"manual:X"}})");
  EXPECT_THAT(store().manualStackNames(), IsEmpty()) << "no autoDescriptions: empty";
  // The next store() call must read the rewritten file, not answer from what the first store
  // loaded.
  store_.reset();

  testing::writeText(file_,
                     R"({"manualStackNames":{"manual:X":"Old"},"manualStackDescriptions":{},)"
                     R"("assignments":{"Alpha":"manual:X","Beta":"solo:","beta":"manual:X"},)"
                     R"("autoDescriptions":{}})");
  // "Alpha" becomes "alpha", but "Beta" stays as it is because "beta" already has an assignment,
  // which must not be overwritten.
  EXPECT_EQ(store().assignments(),
            (std::map<std::string, std::string>{
                {"alpha", "manual:X"}, {"Beta", "solo:"}, {"beta", "manual:X"}}));
  const auto saved = parseJson(readFile(file_));
  EXPECT_EQ(saved["assignments"]["alpha"], "manual:X");
}

TEST_F(SkillStackStoreTest, DescriptionsOfAutomaticStacksAreFetchedOnceAndSaved) {
  // Set before the first store() call: Gamma and Delta now share other/repo, and with Beta moved
  // by hand only Alpha is left for acme/tools.
  origins_["delta"] = {"other", "repo"};
  origins_["gamma"] = {"other", "repo"};
  const std::string manual = store().createStack("Mine", std::nullopt);
  store().assign(skill("Beta"), manual);
  const auto stacks = store().shelf(library_->skills()).stacks;
  ASSERT_EQ(stacks.size(), 2u) << "acme/tools has one member left";

  bool done = false;
  store().refreshDescriptions(stacks, [&] { done = true; });
  store().waitForFetches();
  dispatcher_.runPending();
  EXPECT_TRUE(done);
  // Neither the manual stack nor the repository with one skill left is asked about.
  EXPECT_THAT(asked_, ElementsAre("other/repo"));
  EXPECT_THAT(store().autoDescriptions(), IsEmpty()) << "none came back";

  // Beta goes back to acme/tools, which has two members again and so gets its description fetched.
  store().deleteStack(manual);
  store().refreshDescriptions(store().shelf(library_->skills()).stacks);
  store().waitForFetches();
  dispatcher_.runPending();
  EXPECT_EQ(store().description("acme/tools"), "Handy tools");
  EXPECT_EQ(parseJson(readFile(file_))["autoDescriptions"]["acme/tools"], "Handy tools");
}

}  // namespace
}  // namespace varno
