/*
 * Plays the whole story on disk in the fixture's home folder: user files are written, skills are
 * synced, a snapshot is captured, clients are wired, and a restore is confirmed through the
 * recovery section. The tests then compare file contents and folder listings with what the user
 * had at the start. The library, the injector and the wiring manager all work on the same home
 * folder, and the dispatcher is driven by hand, so delayed work runs when a test advances it or
 * runs what is pending. The order matters: links exist before the capture and wiring follows it. A
 * second test breaks the snapshot's manifest and checks that the failure does not touch the sync
 * setting.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Skills/MirrorRenders.hpp"
#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "VarnoControlPlane/BackupStamp.hpp"
#include "VarnoTestSupport/FolderEntries.hpp"
#include "ViewModels/Onboarding/RecoverySectionModel.hpp"
#include "Wiring/WiringFixture.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using testing::folderEntries;

// The application as the user meets it: the skills sync links the store's skills into every
// installed client as soon as the library loads, before onboarding takes its snapshot; then
// onboarding wires the clients. "Restore my original setup" must give back the user's setup
// as it was before the application came.
class RestoreOriginalSetupTest : public testing::WiringTest {
 protected:
  // The base class goes first because the home folder and the manager are needed here. The library
  // must exist before the injector, which is given a reference to it; the optionals allow both to
  // be built this late.
  void SetUp() override {
    WiringTest::SetUp();
    library_.emplace(home_, guard_);
    injector_.emplace(home_, *library_, defaults_, dispatcher_);
    env_ =
        OnboardingSafety::makeEnv(home_, manager_->profiles(), home_ / ".agent/router_config.json",
                                  home_ / ".agent/skills", home_ / ".agent/rules");
  }

  // The callbacks hold this fixture and read env_ when they are called, so the model must not
  // outlive the test. The last argument ties a restore to the live injector and manager, which is
  // how the wired count and the sync can follow it.
  RecoverySectionModel section() {
    return RecoverySectionModel({[this] { return OnboardingSafety::backupExists(env_); },
                                 [this] { return OnboardingSafety::restore(env_); },
                                 [this] { return OnboardingSafety::eject(env_); },
                                 {},
                                 RecoverySectionModel::afterRestoreFor(*injector_, *manager_)});
  }

  // Members are destroyed in reverse order, so the injector goes before the library it refers to,
  // and the library before the guard it was built with.
  SelfWriteGuard guard_;
  std::optional<AgentSkillManager> library_;
  std::optional<SkillsInjector> injector_;
  SafetyEnv env_;
};

TEST_F(RestoreOriginalSetupTest, WhatTheApplicationMadeGoesAndWhatTheUserHadStays) {
  const std::string claudeFile = R"({"mcpServers": {"a": {"command": "npx"}}})";
  const std::string codexFile = "model = \"o4\"\n";
  write(home_ / ".claude.json", claudeFile);
  write(home_ / ".claude/skills/mine/SKILL.md", "The user's own skill");
  write(home_ / ".codex/config.toml", codexFile);
  // A well-formed stamp one hour in the past makes this file look like a backup dated before the
  // snapshot, which the restore has to tell apart from backups that wiring makes later.
  const std::string oldCopy =
      ".claude.json.bak-" + formatBackupStamp(std::chrono::system_clock::now() - 1h);
  write(home_ / oldCopy, "an old copy the user keeps");
  fs::create_directories(home_ / ".gemini/config/plugins");

  // Before onboarding: the library loads and the automatic sync links its skill into every
  // installed client, making Codex's skills folder; the plug-in client was synced by hand.
  ASSERT_TRUE(library_->installSkill("alpha", "Body.", {}, true, false));
  if (injector_) testing::finishRenders(*injector_, dispatcher_);
  // Moves the hand-driven clock so that delayed work comes due, then finishes the renders again,
  // waits for the syncs and runs what they posted. Checking for links any sooner could look before
  // the sync has made them.
  dispatcher_.advance(1s);
  testing::finishRenders(*injector_, dispatcher_);
  injector_->waitForSyncs();
  dispatcher_.runPending();
  injector_->inject(SkillTarget::all(home_)[3]);
  // These checks give the later ones their meaning: without links and a plug-in folder here,
  // finding none after the restore would prove nothing.
  ASSERT_TRUE(fs::is_symlink(home_ / ".claude/skills/alpha"));
  ASSERT_TRUE(fs::is_symlink(home_ / ".codex/skills/alpha"));
  ASSERT_TRUE(fs::exists(home_ / ".gemini/config/plugins/varno-skills/plugin.json"));

  // The application's links are already in place at this point, so putting back everything found
  // at capture would not be enough; the restore also has to leave out what the application made.
  OnboardingSafety::capture(env_);
  manager_->wire(profile("ClaudeCode"));
  manager_->wire(profile("Codex"));
  dispatcher_.runPending();
  ASSERT_EQ(manager_->wiredCount(), 2u);
  ASSERT_FALSE(backupsOf(home_ / ".codex/config.toml").empty());

  auto recovery = section();
  recovery.requestRestore();
  recovery.confirmRestore();
  ASSERT_TRUE(recovery.feedback());
  EXPECT_EQ(recovery.feedback()->kind, RecoverySectionModel::Feedback::Kind::restored)
      << recovery.feedback()->text();

  EXPECT_EQ(read(home_ / ".claude.json"), claudeFile);
  EXPECT_EQ(read(home_ / ".codex/config.toml"), codexFile);
  // Comparing the whole listing catches leftovers of any name, not just the alpha link.
  EXPECT_THAT(folderEntries(home_ / ".claude/skills"), ElementsAre("mine"));
  EXPECT_EQ(read(home_ / ".claude/skills/mine/SKILL.md"), "The user's own skill");
  EXPECT_FALSE(fs::exists(home_ / ".codex/skills")) << "the folder the application made goes";
  EXPECT_THAT(folderEntries(home_ / ".codex"), ElementsAre("config.toml"));
  EXPECT_FALSE(fs::exists(home_ / ".gemini/config/plugins/varno-skills"));
  EXPECT_THAT(backupsOf(home_ / ".claude.json"), ElementsAre(home_ / oldCopy))
      << "only the copy made before the snapshot stays";
  EXPECT_THAT(backupsOf(home_ / ".codex/config.toml"), IsEmpty());

  // The pill follows without being opened.
  dispatcher_.runPending();
  EXPECT_EQ(manager_->wiredCount(), 0u);

  // Library reloads no longer link the skills back.
  library_->loadSkills();
  testing::finishRenders(*injector_, dispatcher_);
  // Two seconds is longer than the one second that let the first sync through, so a sync still
  // switched on would have had time to link alpha again.
  dispatcher_.advance(2s);
  injector_->waitForSyncs();
  dispatcher_.runPending();
  EXPECT_THAT(folderEntries(home_ / ".claude/skills"), ElementsAre("mine"));
  EXPECT_FALSE(fs::exists(home_ / ".codex/skills"));
}

TEST_F(RestoreOriginalSetupTest, AFailedRestoreLeavesTheSkillsSyncOn) {
  write(home_ / ".claude.json", "{}");
  OnboardingSafety::capture(env_);
  // The capture leaves a backup to restore from, and its manifest is then replaced by text that is
  // not JSON, so the restore starts and fails on reading it.
  fs::remove(env_.backupDir / "manifest.json");
  write(env_.backupDir / "manifest.json", "not a manifest");

  auto recovery = section();
  recovery.requestRestore();
  recovery.confirmRestore();
  ASSERT_TRUE(recovery.feedback());
  EXPECT_EQ(recovery.feedback()->kind, RecoverySectionModel::Feedback::Kind::failure);
  // No value at all means the setting was not written; a stored false would fail this check too.
  EXPECT_EQ(defaults_.boolean(SkillsInjector::autoSyncKey), std::nullopt);
}

}  // namespace
}  // namespace varno
