#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "Skills/MirrorRenders.hpp"
#include "Managers/Skills/Linking/SkillSyncWork.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/FolderEntries.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "ViewModels/Skills/SkillsSyncModel.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno {
namespace {

using testing::folderEntries;
using testing::readText;
using testing::writeText;

// A library, an injector and the clients Claude Code, OpenAI Codex and ZCode (whose folder Codex
// reads too) in a home of their own.
struct SyncHome {
  explicit SyncHome(const fs::path& folder, BoundedWork::StartThread startSyncThread = {})
      : home(folder),
        library(folder, guard),
        injector(folder, library, defaults, dispatcher, {}, std::move(startSyncThread)) {
    for (const auto& target : SkillTarget::all(home)) {
      if (target.id == "ClaudeCode" || target.id == "Codex" || target.id == "ZCode") {
        fs::create_directories(target.baseDir);
        installed.push_back(target);
      }
    }
  }

  // Lets the injector's work on its worker hand its results back through the dispatcher.
  void settle() {
    while (injector.isSyncing() || injector.isRenderingInBackground()) {
      injector.waitForSyncs();
      injector.waitForRenderWork();
      dispatcher.runPending();
    }
  }

  // A reload of the library and the automatic sync a second later, as after every change.
  void reloadAndSync() {
    library.loadSkills();
    dispatcher.advance(1s);
    settle();
  }

  fs::path home;
  SelfWriteGuard guard;
  InMemoryUserDefaults defaults;
  ManualDispatcher dispatcher;
  AgentSkillManager library;
  SkillsInjector injector;
  std::vector<SkillTarget> installed;
};

class SkillsSyncWorkTest : public testing::TemporaryHomeTest {
 protected:
  // What an automatic sync with nothing to do reads over a library of `count` skills, beside a
  // tenth as many skills of the user's own in Claude Code's folder and in the shared one.
  static SkillSyncWork::Counts settledSyncOver(const fs::path& folder, int count) {
    SyncHome sync(folder);
    for (int index = 0; index < count; ++index) {
      const std::string name = "skill-" + std::to_string(index);
      writeText(sync.library.skillsDirectory() / (name + ".md"),
                "<!--\ntitle: " + name + "\nactive: true\n-->\n\nBody of " + name + ".\n");
    }
    for (int index = 0; index < count / 10; ++index) {
      const std::string mine = "mine-" + std::to_string(index);
      writeText(folder / ".claude/skills" / mine / "SKILL.md", "---\nname: " + mine + "\n---\n");
      writeText(folder / ".agents/skills" / mine / "SKILL.md", "---\nname: " + mine + "\n---\n");
    }
    sync.reloadAndSync();
    for (const auto& target : sync.installed) {
      EXPECT_EQ(sync.injector.status(target), SkillSyncStatus::synced) << target.id;
    }

    const auto before = SkillSyncWork::now();
    sync.reloadAndSync();
    const auto work = SkillSyncWork::now().since(before);
    EXPECT_EQ(folderEntries(folder / ".claude/skills").size(),
              static_cast<std::size_t>(count + count / 10));
    return work;
  }
};

// The automatic sync a second after every library change reads each client's folder once and
// looks every skill up in what it found: twice the skills cost about twice the reading, never
// four times.
TEST_F(SkillsSyncWorkTest, ASyncWithNothingToDoCostsWhatItsSkillsCost) {
  const auto small = settledSyncOver(root_ / "home-250", 250);
  const auto large = settledSyncOver(root_ / "home-500", 500);

  EXPECT_EQ(large.listings, small.listings) << "each folder is listed once whatever the library";
  EXPECT_LE(large.listings, 6u) << "three clients, one of them reading a second folder";
  ASSERT_GT(small.entriesRead, 0u);
  EXPECT_LE(large.entriesRead * 4, small.entriesRead * 10)
      << "entries read: " << small.entriesRead << " for 250, " << large.entriesRead << " for 500";
  EXPECT_GE(large.entriesRead * 2, small.entriesRead * 3);
  ASSERT_GT(small.skillFilesRead, 0u);
  EXPECT_LE(large.skillFilesRead * 4, small.skillFilesRead * 10)
      << "the user's skill files read: " << small.skillFilesRead << " for 250, "
      << large.skillFilesRead << " for 500";
}

// The sheet and the automatic sync plan and link on the injector's worker: the window's thread
// never lists a client's folder, and each result comes back through the dispatcher.
TEST_F(SkillsSyncWorkTest, TheSheetAndTheAutomaticSyncReadTheClientsOffTheWindowsThread) {
  SyncHome sync(home_);
  ASSERT_TRUE(sync.library.installSkill("alpha", "Body.", {}, true, false));
  ASSERT_TRUE(sync.library.installSkill("beta", "Body.", {}, true, false));
  const auto claude = sync.installed[0];
  SkillSyncWork::takeListingThreads();

  SkillsSyncModel model(sync.injector, sync.library);
  sync.settle();
  EXPECT_EQ(model.rows()[0].badge.label, "Out of sync");
  model.requestSync("ClaudeCode");
  // The sync links once the mirror it links to was rendered.
  testing::finishRenders(sync.injector, sync.dispatcher);
  sync.injector.waitForSyncs();
  EXPECT_TRUE(fs::is_symlink(claude.skillsDir / "alpha")) << "linked by the worker";
  EXPECT_TRUE(model.results().empty()) << "the result waits for the dispatcher";
  sync.dispatcher.runPending();
  sync.settle();
  EXPECT_EQ(model.results().at("ClaudeCode").message,
            "Linked 2 skills, skipped 0 conflicts. Restart Claude Code to pick them up.");

  // The automatic sync after a library change.
  ASSERT_TRUE(sync.library.installSkill("gamma", "Body.", {}, true, false));
  sync.dispatcher.advance(1s);
  sync.settle();
  for (const auto& target : sync.installed) {
    EXPECT_TRUE(fs::is_symlink(target.skillsDir / "gamma")) << target.id;
  }

  const auto threads = SkillSyncWork::takeListingThreads();
  EXPECT_FALSE(threads.empty());
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

// While a sync or removal runs the sheet says so and starts no other; before the first look at
// the clients is back its rows only say that they are being checked.
TEST_F(SkillsSyncWorkTest, TheSheetShowsWhatRunsAndStartsNothingElseMeanwhile) {
  SyncHome sync(home_);
  ASSERT_TRUE(sync.library.installSkill("alpha", "Body.", {}, true, false));
  const auto claude = sync.installed[0];
  SkillsSyncModel model(sync.injector, sync.library);
  for (const auto& row : model.rows()) {
    EXPECT_TRUE(row.isChecking) << row.id;
    EXPECT_EQ(row.badge, (SkillsSyncModel::Badge{"Checking\u2026", SkillsTint::secondary}));
    EXPECT_THAT(row.buttons, IsEmpty());
    EXPECT_FALSE(row.note);
  }
  sync.settle();

  model.performSync("ClaudeCode");
  ASSERT_EQ(model.workingTarget(), "ClaudeCode");
  model.remove("ClaudeCode");
  model.performSync("Codex");
  for (const auto& row : model.rows()) {
    EXPECT_EQ(row.progress,
              row.id == "ClaudeCode" ? std::optional<std::string>("Linking\u2026") : std::nullopt);
    for (const auto& button : row.buttons) EXPECT_FALSE(button.isEnabled) << row.id;
  }
  sync.settle();
  EXPECT_FALSE(model.workingTarget());
  EXPECT_TRUE(fs::is_symlink(claude.skillsDir / "alpha"))
      << "the removal asked meanwhile is not run";
  EXPECT_FALSE(fs::exists(sync.installed[1].skillsDir / "alpha"));
  EXPECT_THAT(model.results(), ::testing::SizeIs(1));

  model.remove("ClaudeCode");
  EXPECT_EQ(model.rows()[0].progress, "Removing\u2026");
  sync.settle();
  EXPECT_EQ(model.results().at("ClaudeCode").message,
            "Removed 1 managed symlink. Your own skills and the mirror are intact.");
  EXPECT_FALSE(fs::exists(claude.skillsDir / "alpha"));
}

// Every rule of the linking holds whether a client's folder is read for that client alone, or
// once for all clients of a pass or a look (where one client's folder serves another's plan,
// and is read again once a client was linked).
TEST_F(SkillsSyncWorkTest, EveryRuleHoldsWhetherAFolderIsReadAloneOrOnceForAllClients) {
  SyncHome sync(home_);
  for (const auto* title : {"alpha", "beta", "delta", "deploy", "epsilon", "eta", "gamma", "notes",
                            "team-style", "zeta"}) {
    ASSERT_TRUE(sync.library.installSkill(title, "Body.", {}, true, false));
  }
  sync.settle();
  const fs::path mirror = sync.injector.mirrorURL();
  const auto claude = sync.installed[0];
  const auto codex = sync.installed[1];
  const auto zcode = sync.installed[2];
  const auto link = [](const fs::path& entry, const fs::path& to) {
    fs::create_directories(entry.parent_path());
    fs::create_directory_symlink(to, entry);
  };
  // Claude Code: a link of the application's at the wrong skill and one at an old name, an
  // earlier version's copy of the mirror's folder, the user's own folder and link, the user's
  // skill of another name, a link of the application's leading nowhere, a backup.
  link(claude.skillsDir / "beta", mirror / "gamma");
  link(claude.skillsDir / "gamma", mirror / "old-slug");
  fs::copy(mirror / "delta", claude.skillsDir / "delta", fs::copy_options::recursive);
  writeText(claude.skillsDir / "epsilon/SKILL.md", "The user's own");
  link(claude.skillsDir / "zeta", home_ / "nowhere");
  link(claude.skillsDir / "eta", mirror / "eta");
  writeText(claude.skillsDir / "my-deploy/SKILL.md", "---\nname: deploy\n---\nMine");
  link(claude.skillsDir / "retired", mirror / "retired");
  writeText(claude.skillsDir / "theta.bak-20260101-000000/SKILL.md", "Old");
  // Codex keeps its own team-style; the shared folder holds the user's notes under another name.
  writeText(codex.skillsDir / "team-style/SKILL.md", "---\nname: team-style\n---\nMine");
  writeText(zcode.skillsDir / "my-notes/SKILL.md", "---\nname: notes\n---\nMine");

  using Kind = SkillActionKind;
  const auto plain = [](const std::vector<std::pair<std::string, Kind>>& kinds) {
    std::vector<SkillAction> plan;
    for (const auto& [name, kind] : kinds) plan.push_back({name, kind, {}});
    return plan;
  };
  auto claudePlan = plain({{"alpha", Kind::link},
                           {"beta", Kind::relink},
                           {"delta", Kind::relink},
                           {"deploy", Kind::conflict},
                           {"epsilon", Kind::conflict},
                           {"eta", Kind::linked},
                           {"gamma", Kind::relink},
                           {"notes", Kind::link},
                           {"team-style", Kind::link},
                           {"zeta", Kind::conflict}});
  auto codexPlan = plain({{"alpha", Kind::link},
                          {"beta", Kind::link},
                          {"delta", Kind::link},
                          {"deploy", Kind::link},
                          {"epsilon", Kind::link},
                          {"eta", Kind::link},
                          {"gamma", Kind::link},
                          {"notes", Kind::link},
                          {"team-style", Kind::conflict},
                          {"zeta", Kind::link}});
  codexPlan[7] = {"notes", Kind::keptByClient, "OpenAI Codex"};
  auto zcodePlan = codexPlan;
  zcodePlan[7] = {"notes", Kind::conflict, {}};
  zcodePlan[8] = {"team-style", Kind::keptByClient, "OpenAI Codex"};
  const std::map<std::string, std::vector<SkillAction>> expected{
      {"ClaudeCode", claudePlan}, {"Codex", codexPlan}, {"ZCode", zcodePlan}};

  // Each client read alone, then all of them in one look.
  for (const auto& target : sync.installed) {
    EXPECT_EQ(sync.injector.plan(target), expected.at(target.id)) << target.id << " alone";
  }
  sync.injector.refreshStates();
  sync.settle();
  for (const auto& target : sync.installed) {
    const auto& state = sync.injector.knownStates().at(target.id);
    EXPECT_EQ(state.plan, expected.at(target.id)) << target.id << " in one look";
    EXPECT_EQ(state.status, SkillSyncStatus::outOfSync) << target.id;
  }

  // One automatic pass links them all in turn: what it does is what each rule says.
  sync.library.loadSkills();
  testing::finishRenders(sync.injector, sync.dispatcher);
  sync.dispatcher.advance(1s);
  sync.settle();
  EXPECT_THAT(folderEntries(claude.skillsDir),
              ElementsAre("alpha", "beta", "delta", "epsilon", "eta", "gamma", "my-deploy", "notes",
                          "team-style", "theta.bak-20260101-000000", "zeta"))
      << "the dead link went; nothing came beside the user's deploy";
  EXPECT_EQ(fs::read_symlink(claude.skillsDir / "beta"), mirror / "beta");
  EXPECT_EQ(fs::read_symlink(claude.skillsDir / "gamma"), mirror / "gamma");
  EXPECT_TRUE(fs::is_symlink(claude.skillsDir / "delta"));
  EXPECT_EQ(readText(claude.skillsDir / "epsilon/SKILL.md"), "The user's own");
  EXPECT_EQ(fs::read_symlink(claude.skillsDir / "zeta"), home_ / "nowhere");
  EXPECT_EQ(readText(codex.skillsDir / "team-style/SKILL.md"), "---\nname: team-style\n---\nMine");
  EXPECT_FALSE(fs::exists(codex.skillsDir / "notes")) << "kept by the user in the shared folder";
  EXPECT_FALSE(fs::exists(zcode.skillsDir / "notes"));
  EXPECT_FALSE(fs::exists(zcode.skillsDir / "team-style")) << "Codex keeps its own";
  EXPECT_TRUE(fs::is_symlink(zcode.skillsDir / "alpha"));
  for (const auto& target : sync.installed) {
    EXPECT_EQ(sync.injector.knownStates().at(target.id).status, SkillSyncStatus::synced)
        << target.id;
  }

  // Once the user replaces team-style for Codex (the sheet, a client at a time), the shared
  // folder gets the library's too, at the next pass: read again after Codex's folder changed.
  EXPECT_EQ(sync.injector.inject(codex, {"team-style"}).replaced, 1);
  sync.library.loadSkills();
  testing::finishRenders(sync.injector, sync.dispatcher);
  sync.dispatcher.advance(1s);
  sync.settle();
  EXPECT_EQ(fs::read_symlink(zcode.skillsDir / "team-style"), mirror / "team-style");
}

// A sync planned before a change never undoes it: one that waited while the library let a skill
// go plans again and links none for it; an automatic pass stops once the sync is turned off (as
// the restore of the original setup does), and without that stop links as before.
TEST_F(SkillsSyncWorkTest, ASyncPlannedBeforeAChangeDoesNotUndoIt) {
  SyncHome sync(home_);
  ASSERT_TRUE(sync.library.installSkill("alpha", "Body.", {}, true, false));
  ASSERT_TRUE(sync.library.installSkill("beta", "Body.", {}, true, false));
  const auto claude = sync.installed[0];
  SkillsSyncModel model(sync.injector, sync.library);
  sync.settle();

  {
    // The sheet's sync waits for its turn while the user switches beta off.
    const auto hold = sync.injector.holdClientFolders();
    model.performSync("ClaudeCode");
    sync.library.setActive(false, {"beta"});
    testing::finishRenders(sync.injector, sync.dispatcher);
    ASSERT_FALSE(fs::exists(sync.injector.mirrorURL() / "beta"));
  }
  sync.settle();
  EXPECT_THAT(folderEntries(claude.skillsDir), ElementsAre("alpha"));
  EXPECT_EQ(model.results().at("ClaudeCode").message,
            "Linked 1 skill, skipped 0 conflicts. Restart Claude Code to pick them up.");

  struct Case {
    const char* label;
    bool turnedOff;
  };
  sync.library.setActive(true, {"beta"});
  testing::finishRenders(sync.injector, sync.dispatcher);
  for (const auto& [label, turnedOff] : {Case{"left on", false}, Case{"turned off", true}}) {
    SCOPED_TRACE(label);
    sync.defaults.removeValue(SkillsInjector::autoSyncKey);
    fs::remove_all(claude.skillsDir);
    sync.library.loadSkills();
    testing::finishRenders(sync.injector, sync.dispatcher);
    {
      // The pass starts and waits for its turn; the sync is turned off meanwhile, or not.
      const auto hold = sync.injector.holdClientFolders();
      sync.dispatcher.advance(1s);
      ASSERT_TRUE(sync.injector.hasPendingAutoSync());
      if (turnedOff) sync.injector.turnOffAutoSync();
    }
    sync.settle();
    EXPECT_FALSE(sync.injector.hasPendingAutoSync());
    EXPECT_EQ(fs::exists(claude.skillsDir / "alpha"), !turnedOff);
    EXPECT_EQ(fs::exists(claude.skillsDir / "beta"), !turnedOff);
  }
}

// The threads a process has now.
std::size_t threadsNow() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// However many syncs wait for their turn, one thread serves them, one after the other; and a
// sync whose thread cannot be started gives its turn back, so what was asked after it (a sync, a
// hold of the clients' folders, as the restore takes on the window's thread) does not wait for
// it, and its caller still hears that it ended.
TEST_F(SkillsSyncWorkTest, SyncsShareOneThreadAndOneWithoutAThreadGivesItsTurnBack) {
  int refusals = 0;
  SyncHome sync(home_, [&refusals](std::function<void()> body) {
    if (refusals-- > 0) throw std::system_error(EAGAIN, std::generic_category());
    return std::thread(std::move(body));
  });
  ASSERT_TRUE(sync.library.installSkill("alpha", "Body.", {}, true, false));
  const auto claude = sync.installed[0];
  sync.settle();

  int told = 0;
  const auto count = [&told](const SkillsInjector::SyncOutcome&) { ++told; };
  {
    const auto hold = sync.injector.holdClientFolders();
    const std::size_t before = threadsNow();
    for (int index = 0; index < 20; ++index) sync.injector.syncInBackground(claude, {}, count);
    EXPECT_LE(threadsNow(), before + 1) << "a thread for each sync";
  }
  sync.settle();
  EXPECT_EQ(told, 20);
  EXPECT_THAT(folderEntries(claude.skillsDir), ElementsAre("alpha"));

  fs::remove_all(claude.skillsDir / "alpha");
  refusals = 1;
  sync.injector.syncInBackground(claude, {}, count);
  { const auto hold = sync.injector.holdClientFolders(); }
  sync.injector.syncInBackground(claude, {}, count);
  sync.settle();
  sync.dispatcher.runPending();
  EXPECT_EQ(told, 22) << "the sync without a thread was not told to have ended";
  EXPECT_THAT(folderEntries(claude.skillsDir), ElementsAre("alpha")) << "the later sync ran";
}

}  // namespace
}  // namespace varno
