#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "Trash/FakeTrash.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Support/AppLog.hpp"
#include "QuorlMCPStore/AtomicFile.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno {
namespace {

class AgentSkillManagerTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    skills_ = home_ / ".agent/skills";
    fs::create_directories(skills_);
    manager_ = std::make_unique<AgentSkillManager>(home_, guard_);
    manager_->setTrash(&trash_);
    manager_->addObserver([this] { ++published_; });
    manager_->setAfterLoad([this] { ++afterLoads_; });
  }

  void write(const fs::path& relative, std::string_view text) {
    fs::create_directories((skills_ / relative).parent_path());
    std::ofstream(skills_ / relative) << text;
  }

  std::vector<std::string> ids() const {
    std::vector<std::string> result;
    for (const auto& skill : manager_->skills()) result.push_back(skill.id);
    return result;
  }

  fs::path skills_;
  SelfWriteGuard guard_;
  testing::FakeTrash trash_;
  std::unique_ptr<AgentSkillManager> manager_;
  int published_ = 0;
  int afterLoads_ = 0;
};

TEST_F(AgentSkillManagerTest, ListsFileAndFolderSkillsSortedByTitle) {
  write("zeta.md", "---\nname: Alpha\ndescription: first\n---\nBody");
  write("beta/SKILL.md", "---\nname: Beta\n---\nBody");
  write("no-skill-file/README.md", "not a skill");
  write("notes.txt", "not a skill");
  write(".hidden.md", "hidden");
  write(".zeta.md.tmp-varno-1-2-3", "a write in progress");

  manager_->initialLoad();
  EXPECT_THAT(ids(), ElementsAre("zeta.md", "beta"));
  const auto& folder = manager_->skills()[1];
  EXPECT_TRUE(folder.isFolder);
  EXPECT_EQ(folder.title, "Beta");
  EXPECT_EQ(folder.markdownURL, skills_ / "beta/SKILL.md");
  EXPECT_EQ(manager_->skills()[0].description, "first");
  // The first load belongs to start-up: no mirror or sync work yet.
  EXPECT_EQ(afterLoads_, 0);
  EXPECT_FALSE(manager_->isInitializing());

  manager_->loadSkills();
  EXPECT_EQ(afterLoads_, 1);
  EXPECT_EQ(published_, 2);
}

TEST_F(AgentSkillManagerTest, ListingFailurePublishesAnEmptyListWithoutTheAfterLoadWork) {
  write("a.md", "# A");
  manager_->loadSkills();
  ASSERT_EQ(manager_->skills().size(), 1u);
  fs::remove_all(skills_);
  ScopedAppLogCapture capture;
  manager_->loadSkills();
  EXPECT_THAT(manager_->skills(), IsEmpty());
  EXPECT_THAT(capture.lines(),
              ElementsAre(::testing::StartsWith("Failed to list skills in directory: ")));
  EXPECT_EQ(afterLoads_, 1);
}

TEST_F(AgentSkillManagerTest, DeleteTrashesTheTextThenRemovesTheSkill) {
  const std::string text = "---\nname: Folder Skill\n---\nBody";
  write("folder-skill/SKILL.md", text);
  write("folder-skill/script.sh", "echo");
  write("file.md", "---\nname: File\n---\nBody");
  manager_->loadSkills();

  manager_->deleteSkill("folder-skill");
  ASSERT_EQ(trash_.skills.size(), 1u);
  EXPECT_EQ(trash_.skills[0].name, "Folder Skill");
  EXPECT_EQ(trash_.skills[0].filename, "folder-skill");
  EXPECT_EQ(trash_.skills[0].content, text);
  EXPECT_FALSE(fs::exists(skills_ / "folder-skill"));
  EXPECT_THAT(ids(), ElementsAre("file.md"));

  trash_.accept = false;
  manager_->deleteSkill("file.md");
  EXPECT_TRUE(fs::exists(skills_ / "file.md"));
  EXPECT_THAT(ids(), ElementsAre("file.md"));
}

TEST_F(AgentSkillManagerTest, RestoreWritesUnderAFreeNameAsTheApplicationsOwnWrite) {
  write("a.md", "---\nname: A\n---\n");
  manager_->loadSkills();
  manager_->restoreSkill("a.md", "---\nname: A1\n---\n");
  manager_->restoreSkill("a.md", "---\nname: A2\n---\n");
  manager_->restoreSkill("b.md", "---\nname: B\n---\n");
  // A folder skill comes back as a folder with its SKILL.md.
  manager_->restoreSkill("tool-kit", "---\nname: Tool Kit\n---\n");
  EXPECT_THAT(ids(), ElementsAre("a.md", "a-restored.md", "a-restored-2.md", "b.md", "tool-kit"));
  EXPECT_EQ(readFile(skills_ / "a-restored-2.md"), "---\nname: A2\n---\n");
  EXPECT_TRUE(manager_->skills().back().isFolder);
  EXPECT_TRUE(guard_.isSelfCaused(skills_ / "a-restored.md"));
  EXPECT_TRUE(guard_.isSelfCaused(skills_ / "tool-kit/SKILL.md"));

  ScopedAppLogCapture capture;
  manager_->restoreSkill("../escape.md", "x");
  EXPECT_THAT(capture.lines(),
              ElementsAre(::testing::StartsWith("Failed to restore skill ../escape.md: ")));
  EXPECT_FALSE(fs::exists(home_ / ".agent/escape.md"));
}

}  // namespace
}  // namespace varno
