#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Trash/ManagerTrashRestorer.hpp"
#include "Managers/Trash/TrashManager.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

using testing::readText;
using testing::writeText;

unsigned permissionBits(const fs::path& file) {
  struct stat status {};
  return ::stat(file.c_str(), &status) == 0 ? status.st_mode & 07777 : 0u;
}

// The skill library, the mirror linked into Claude Code and Codex, and the Trash restoring
// through the real managers, over a temporary home and under the common umask 022: "kit" is a
// folder skill with scripts/run.sh (0644), "notes" a one-file skill.
class SkillModesTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    umask_ = ::umask(022);
    servers_ = std::make_unique<MCPServerManager>(home_, guard_, defaults_, dispatcher_);
    library_ = std::make_unique<AgentSkillManager>(home_, guard_);
    rules_ = std::make_unique<SystemRuleManager>(home_, guard_);
    restorer_ = std::make_unique<ManagerTrashRestorer>(*servers_, *library_, *rules_);
    trash_ = std::make_unique<TrashManager>(home_ / ".agent/.trash", dispatcher_, *restorer_);
    library_->setTrash(trash_.get());
    injector_ = std::make_unique<SkillsInjector>(home_, *library_, defaults_, dispatcher_);
    for (const auto* client : {".claude", ".codex"}) fs::create_directories(home_ / client);
    ASSERT_TRUE(library_->installSkill("kit", "Use scripts/run.sh.",
                                       {{"scripts/run.sh", "echo run\n", 0644}}, true, false));
    ASSERT_TRUE(library_->installSkill("notes", "Write notes.", {}, true, false));
    syncClients();
  }
  void TearDown() override { ::umask(umask_); }

  void syncClients() {
    for (const auto& target : SkillTarget::all(home_)) injector_->inject(target);
  }

  // The Trash's one item of that name, restored.
  void restoreFromTheTrash(const std::string& name) {
    trash_->reload();
    dispatcher_.runPending();
    for (std::size_t i = 0; i < trash_->items().size(); ++i) {
      if (trash_->items()[i].name == name) {
        trash_->restore(trash_->keys()[i]);
        return;
      }
    }
    ADD_FAILURE() << "no item " << name << " in the Trash";
  }

  mode_t umask_ = 022;
  SelfWriteGuard guard_;
  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  std::unique_ptr<MCPServerManager> servers_;
  std::unique_ptr<AgentSkillManager> library_;
  std::unique_ptr<SystemRuleManager> rules_;
  std::unique_ptr<ManagerTrashRestorer> restorer_;
  std::unique_ptr<TrashManager> trash_;
  std::unique_ptr<SkillsInjector> injector_;
};

// A script the user makes executable where a client reads a skill is taken into the library
// with its mode and served so to every client; the Trash gives a script back executable; a
// record's world-writable mode comes in as the umask lets it.
TEST_F(SkillModesTest, TheModesTheUserGivesAreKeptEverywhere) {
  struct Row {
    std::string name;
    std::function<void()> change;
    // Where the skill then stands in the library and the clients, and the file in it.
    std::string skill;
    std::string path;
    std::string bytes;
  };
  const fs::path claude = home_ / ".claude/skills";
  const std::vector<Row> rows{
      {"AScriptAddedWhereAClientReadsTheSkill",
       [&] {
         writeText(claude / "kit/scripts/lint.sh", "#!/bin/sh\nlint\n");
         ASSERT_EQ(::chmod((claude / "kit/scripts/lint.sh").c_str(), 0755), 0);
         injector_->regenerateMirror();
       },
       "kit", "scripts/lint.sh", "#!/bin/sh\nlint\n"},
      {"AFileMadeExecutableThere",
       [&] {
         ASSERT_EQ(::chmod((claude / "kit/scripts/run.sh").c_str(), 0755), 0);
         injector_->regenerateMirror();
       },
       "kit", "scripts/run.sh", "echo run\n"},
      {"AScriptTheMirrorKeptInTheTrashAndRestored",
       [&] {
         // A one-file skill cannot hold a script: the Trash keeps it, as a folder skill.
         writeText(claude / "notes/scripts/check.sh", "#!/bin/sh\ncheck\n");
         ASSERT_EQ(::chmod((claude / "notes/scripts/check.sh").c_str(), 0755), 0);
         injector_->regenerateMirror();
         EXPECT_FALSE(fs::exists(claude / "notes/scripts/check.sh"));
         restoreFromTheTrash("notes");
         syncClients();
       },
       "notes-restored", "scripts/check.sh", "#!/bin/sh\ncheck\n"},
      {"ARecordsWorldWritableModeWithinTheUmask",
       [&] {
         SkillPayload payload{"tools",
                              "Use scripts/tool.sh.",
                              {{"scripts/tool.sh", "tool\n"}},
                              {{"scripts/tool.sh", 0777}}};
         ASSERT_TRUE(trash_->trash(TrashKind::skill, "tools", payload));
         restoreFromTheTrash("tools");
         syncClients();
       },
       "tools", "scripts/tool.sh", "tool\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.change();
    const fs::path inLibrary = library_->skillsDirectory() / row.skill / row.path;
    EXPECT_EQ(readText(inLibrary), row.bytes);
    EXPECT_EQ(permissionBits(inLibrary), 0755u) << "in the library";
    for (const auto* client : {".claude/skills", ".codex/skills"}) {
      const fs::path served = home_ / client / row.skill / row.path;
      EXPECT_EQ(readText(served), row.bytes) << client;
      EXPECT_EQ(permissionBits(served), 0755u) << "where " << client << " reads it";
    }
    // Settled: another render and sync change nothing.
    injector_->regenerateMirror();
    syncClients();
    EXPECT_EQ(permissionBits(claude / row.skill / row.path), 0755u);
  }
}

// Every way a recorded mode comes into the library (the Trash's restore and put-back, a pack's,
// a backup's and a setup record's skills, an import or install) applies it within the user's
// umask: a record never makes a file world-writable, and keeps what the umask allows.
TEST_F(SkillModesTest, ARecordedModeIsAppliedWithinTheUmask) {
  struct Way {
    std::string name;
    std::function<fs::path(const std::vector<SkillAsset>&)> bringIn;
  };
  const std::vector<Way> ways{
      {"TrashRestore",
       [&](const std::vector<SkillAsset>& assets) {
         library_->restoreSkill("restored", "Restored.", assets);
         return library_->skillsDirectory() / "restored";
       }},
      {"TrashPutBack",
       [&](const std::vector<SkillAsset>& assets) {
         EXPECT_TRUE(library_->putBackFolderSkill("kit", "Put back.", assets));
         return library_->skillsDirectory() / "kit";
       }},
      {"PackBackupOrSetupRecord",
       [&](const std::vector<SkillAsset>& assets) {
         const auto written =
             library_->writeIncomingSkills({{"incoming", "Incoming.", assets, true}});
         EXPECT_EQ(written.at(0).outcome, AgentSkillManager::InstalledSkill::Outcome::added);
         return library_->skillsDirectory() / written.at(0).stem;
       }},
      {"ImportOrInstall",
       [&](const std::vector<SkillAsset>& assets) {
         const auto stem = library_->installSkill("imported", "Imported.", assets, true, true);
         EXPECT_TRUE(stem);
         return library_->skillsDirectory() / stem.value_or("imported");
       }},
  };
  struct Mode {
    unsigned recorded;
    unsigned applied;
  };
  const std::vector<Mode> modes{
      {0777, 0755}, {0666, 0644}, {0755, 0755}, {0700, 0700}, {0640, 0640}};
  std::vector<SkillAsset> assets;
  for (const auto& mode : modes) {
    const std::string path = "files/" + std::to_string(mode.recorded) + ".sh";
    assets.push_back({path, "bytes\n", mode.recorded});
  }
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    const fs::path folder = way.bringIn(assets);
    for (const auto& mode : modes) {
      const fs::path file = folder / ("files/" + std::to_string(mode.recorded) + ".sh");
      EXPECT_EQ(readText(file), "bytes\n");
      EXPECT_EQ(permissionBits(file), mode.applied) << "recorded " << std::oct << mode.recorded;
    }
  }
}

}  // namespace
}  // namespace varno
