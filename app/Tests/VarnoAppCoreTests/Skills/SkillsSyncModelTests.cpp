/*
 * Drives the skills sheet's model against the real library and injector, then checks both what a
 * row shows (badge, note, buttons, preview, message) and what ends up on disk. A test arranges
 * folders and skills, lets the model take a look, asks for an action and settles it before reading
 * the result. Work the injector has under way reports through a manual dispatcher, so an
 * expectation placed before settling would see the old state. Clock, home folder and defaults
 * belong to each test, which keeps backup names and messages predictable.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Managers/Skills/SkillsInjector.hpp"
#include "VarnoControlPlane/BackupStamp.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "ViewModels/Skills/SkillsSyncModel.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno {
namespace {

using Button = SkillsSyncModel::Button;
using ButtonAction = SkillsSyncModel::ButtonAction;
using Kind = SkillActionKind;
using testing::readText;
using testing::writeText;

// The injector gets this instant as its clock and stamp() formats the same one, so a test can work
// out a backup's full name beforehand, or occupy that name to make the backup fail.
const std::chrono::system_clock::time_point kSyncNow =
    std::chrono::sys_days{std::chrono::year{2026} / 4 / 2} + 10h;

// The sheet over the real injector and library in a temporary home: skills go in through the
// library, clients are folders made by the test.
class SkillsSyncModelTest : public testing::TemporaryHomeTest {
 protected:
  // The order matters: the injector is built on the library and the model on both, so each pointer
  // must be filled before the next line dereferences it.
  void SetUp() override {
    library_ = std::make_unique<AgentSkillManager>(home_, guard_);
    injector_ = std::make_unique<SkillsInjector>(home_, *library_, defaults_, dispatcher_,
                                                 [] { return kSyncNow; });
    model_ = std::make_unique<SkillsSyncModel>(*injector_, *library_);
    // Clients are picked by position: 0 is Claude Code, 1 Codex, 3 Antigravity and 4 ZCode. The
    // first test pins the order of the rows' ids; if SkillTarget::all were reordered, these
    // indexes and those in the tests would have to follow.
    const auto targets = SkillTarget::all(home_);
    claude_ = targets[0];
    plugin_ = targets[3];
  }

  // The assertion inside returns from this helper alone, so after a failed install the calling
  // test is marked failed but runs on.
  void addSkill(const std::string& title, bool active = true) {
    ASSERT_TRUE(library_->installSkill(title, "Body of " + title, {}, active, false));
  }

  // A folder of the user's own in the client's skills folder, holding the name.
  void ownFolder(const SkillTarget& target, const std::string& name) {
    // The text differs from the "Body of ..." that addSkill gives the library, so reading SKILL.md
    // later tells whether the user's copy or the library's is in place.
    writeText(target.skillsDir / name / "SKILL.md", "Mine: " + name);
  }

  // Lets the injector's work hand its results back through the dispatcher.
  void settle() {
    // Waiting comes first so that finished work has queued its results before runPending delivers
    // them. The condition is asked again each round because a delivered result may start further
    // work. With nothing running the loop ends at once and leaves the dispatcher alone.
    while (injector_->isSyncing()) {
      injector_->waitForSyncs();
      dispatcher_.runPending();
    }
  }

  // A new look at the clients, whose folders the test changed itself, as the sheet shows it.
  void look() {
    injector_->refreshStates();
    settle();
  }

  // Takes a fresh look first, so a test can change folders and ask for a row straight away. The
  // row is returned as a copy: one held across a later change keeps its old values and has to be
  // fetched again. An unknown id throws, which fails the test.
  SkillsSyncModel::Row row(const std::string& id) {
    look();
    for (auto& row : model_->rows()) {
      if (row.id == id) return row;
    }
    throw std::runtime_error("no row " + id);
  }

  // Throws when the client has no result yet, so a test that reads a message also proves that an
  // action reported one.
  std::string message(const std::string& id) const { return model_->results().at(id).message; }
  static std::string stamp() { return formatBackupStamp(kSyncNow); }

  // Members are destroyed in reverse order: the model goes first, then the injector, then the
  // library, and last the dispatcher, defaults and guard they were given. Moving a declaration
  // could leave one of them holding a destroyed object.
  SelfWriteGuard guard_;
  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  std::unique_ptr<AgentSkillManager> library_;
  std::unique_ptr<SkillsInjector> injector_;
  std::unique_ptr<SkillsSyncModel> model_;
  SkillTarget claude_;
  SkillTarget plugin_;
};

TEST_F(SkillsSyncModelTest, MissingClientsShowWhyAndPresentOnesWaitForActiveSkills) {
  addSkill("Idle", false);
  // The client's base folder alone makes it count as present; its skills folder does not exist
  // yet. The other clients get no folder and so show the reason why there is nothing to link.
  fs::create_directories(claude_.baseDir);
  EXPECT_EQ(model_->headerCaption(),
            "0 active skills linked live via symlinks (edits propagate automatically).");

  look();
  std::vector<std::string> ids;
  for (const auto& row : model_->rows()) {
    ids.push_back(row.id);
    EXPECT_EQ(row.isLast, row.id == "ZCode");
  }
  EXPECT_THAT(ids, ElementsAre("ClaudeCode", "Codex", "Windsurf", "Antigravity", "ZCode"));

  const auto codex = row("Codex");
  EXPECT_EQ(codex.badge, (SkillsSyncModel::Badge{"N/A", SkillsTint::secondary}));
  EXPECT_EQ(codex.note, "No skills directory for this client \u2014 nothing to link.");
  EXPECT_EQ(codex.noteTint, SkillsTint::tertiary);
  EXPECT_FALSE(codex.showsPreviewToggle);
  EXPECT_THAT(codex.buttons, IsEmpty());
  EXPECT_EQ(codex.path, "~/.codex/skills");
  EXPECT_EQ(row("Antigravity").note,
            "Antigravity isn't installed (no plugins directory) \u2014 nothing to link.");
  EXPECT_THAT(row("Antigravity").buttons, IsEmpty());

  model_->toggle("ClaudeCode");
  auto claude = row("ClaudeCode");
  EXPECT_EQ(claude.badge, (SkillsSyncModel::Badge{"Not linked", SkillsTint::blue}));
  EXPECT_FALSE(claude.conflictBadge);
  EXPECT_FALSE(claude.note);
  // The button is shown but its third value is false, since the one skill in the library is
  // inactive and leaves nothing to link. That value turns true in the later tests as soon as a
  // link, relink or chosen replacement is waiting.
  EXPECT_THAT(claude.buttons, ElementsAre(Button{"Link", true, false, ButtonAction::sync}));
  EXPECT_EQ(claude.previewToggleTitle, "Hide preview");
  EXPECT_EQ(claude.previewToggleSymbol, "chevron.down");
  ASSERT_TRUE(claude.preview);
  EXPECT_EQ(claude.preview->emptyText, "No active skills to sync. Activate skills in Varno first.");
  EXPECT_THAT(claude.preview->entries, IsEmpty());

  addSkill("Alpha");
  EXPECT_EQ(model_->headerCaption(),
            "1 active skill linked live via symlinks (edits propagate automatically).");
  // A second toggle closes the preview the first one opened, so the title, symbol and preview all
  // go back together.
  model_->toggle("ClaudeCode");
  claude = row("ClaudeCode");
  EXPECT_EQ(claude.previewToggleTitle, "Preview");
  EXPECT_EQ(claude.previewToggleSymbol, "chevron.right");
  EXPECT_FALSE(claude.preview);
}

TEST_F(SkillsSyncModelTest, AFirstSyncLinksThenRelinkWaitsAndRemoveCountsTheLinks) {
  addSkill("alpha");
  addSkill("beta");
  fs::create_directories(claude_.baseDir);
  auto claude = row("ClaudeCode");
  EXPECT_EQ(claude.badge, (SkillsSyncModel::Badge{"Out of sync", SkillsTint::orange}));
  EXPECT_THAT(claude.buttons, ElementsAre(Button{"Link", true, true, ButtonAction::sync}))
      << "nothing of the application's is there to remove yet";

  // Counts the observer's calls. The check below asks for at least one, because how many
  // notifications a look and a sync cause together is not part of what is promised.
  int told = 0;
  model_->addObserver([&] { ++told; });
  look();
  model_->requestSync("ClaudeCode");
  settle();
  EXPECT_FALSE(model_->confirmingTarget());
  EXPECT_EQ(message("ClaudeCode"),
            "Linked 2 skills, skipped 0 conflicts. Restart Claude Code to pick them up.");
  // The token counts finished actions and not looks: several looks came before this first sync and
  // it is still 1. After a second sync and a removal it is 3.
  EXPECT_EQ(model_->refreshToken(), 1);
  EXPECT_GE(told, 1);
  claude = row("ClaudeCode");
  EXPECT_EQ(claude.badge, (SkillsSyncModel::Badge{"Linked", SkillsTint::green}));
  EXPECT_THAT(claude.buttons, ElementsAre(Button{"Relink", false, false, ButtonAction::sync},
                                          Button{"Remove", false, true, ButtonAction::remove}));
  EXPECT_EQ(claude.result, (SkillActionResult{false, message("ClaudeCode")}));

  // A link pointing elsewhere in the mirror wants a relink; the other counts as up to date.
  fs::remove(claude_.skillsDir / "beta");
  // The target "gone" was never installed. That the link points into the mirror is enough to treat
  // it as the application's and offer a relink, where a folder of the user's would be a conflict.
  fs::create_directory_symlink(injector_->mirrorURL() / "gone", claude_.skillsDir / "beta");
  EXPECT_THAT(row("ClaudeCode").buttons,
              ElementsAre(Button{"Relink", true, true, ButtonAction::sync},
                          Button{"Remove", false, true, ButtonAction::remove}));
  look();
  model_->requestSync("ClaudeCode");
  settle();
  EXPECT_EQ(message("ClaudeCode"),
            "Linked 1 skill, skipped 0 conflicts. 1 already up to date. Restart Claude Code to "
            "pick them up.");

  // With beta's link deleted by hand, alpha's is the one left, so the removal must report 1 and
  // not the 2 skills that are active.
  fs::remove(claude_.skillsDir / "beta");
  look();
  model_->remove("ClaudeCode");
  settle();
  EXPECT_EQ(message("ClaudeCode"),
            "Removed 1 managed symlink. Your own skills and the mirror are intact.");
  EXPECT_EQ(model_->refreshToken(), 3);
  EXPECT_TRUE(fs::is_directory(injector_->mirrorURL() / "alpha"));
  EXPECT_FALSE(fs::exists(claude_.skillsDir / "alpha"));
}

TEST_F(SkillsSyncModelTest, PreviewShowsEachPlanLineAndTheConflictChoices) {
  for (const auto* title : {"alpha", "beta", "gamma", "delta"}) addSkill(title);
  fs::create_directories(claude_.skillsDir);
  // Sets up one skill for each kind of plan line: alpha has no entry (link), beta points at its
  // own mirror folder (linked), gamma points at another name in the mirror (relink), and delta is
  // the user's folder (conflict).
  fs::create_directory_symlink(injector_->mirrorURL() / "beta", claude_.skillsDir / "beta");
  fs::create_directory_symlink(injector_->mirrorURL() / "old", claude_.skillsDir / "gamma");
  ownFolder(claude_, "delta");
  model_->toggle("ClaudeCode");
  model_->setOverwrite("ClaudeCode", "delta", true);

  const auto claude = row("ClaudeCode");
  EXPECT_EQ(claude.conflictBadge, "1 conflict");
  ASSERT_TRUE(claude.preview);
  EXPECT_FALSE(claude.preview->emptyText);
  using Entry = SkillsSyncModel::PreviewEntry;
  EXPECT_THAT(
      claude.preview->entries,
      ElementsAre(
          Entry{"alpha", Kind::link, "link", SkillsTint::blue, "link `alpha`", false, "",
                SkillsTint::secondary},
          Entry{"beta", Kind::linked, "checkmark.circle", SkillsTint::green,
                "`beta` linked (up to date)", false, "", SkillsTint::secondary},
          Entry{"delta", Kind::conflict, "exclamationmark.triangle.fill", SkillsTint::orange,
                "`delta` \u2014 you already have a skill with this name", true,
                "Use Varno's (backs up & replaces yours)", SkillsTint::orange},
          Entry{"gamma", Kind::relink, "arrow.triangle.2.circlepath", SkillsTint::orange,
                "relink `gamma`", false, "", SkillsTint::secondary}));

  model_->setOverwrite("ClaudeCode", "delta", false);
  // Entries come in name order and not in the order of installing: alpha, beta, delta, gamma.
  // Index 2 is therefore delta, the conflict whose choice was just taken back.
  const auto kept = row("ClaudeCode").preview->entries[2];
  EXPECT_FALSE(kept.isChosen);
  EXPECT_EQ(kept.switchLabel, "Keep yours");
  EXPECT_EQ(kept.switchTint, SkillsTint::secondary);

  // Only conflicts left: nothing to link, and the status says so.
  fs::remove_all(claude_.skillsDir);
  ownFolder(claude_, "alpha");
  ownFolder(claude_, "beta");
  ownFolder(claude_, "gamma");
  ownFolder(claude_, "delta");
  const auto blocked = row("ClaudeCode");
  EXPECT_EQ(blocked.badge.label, "Not linked");
  EXPECT_EQ(blocked.conflictBadge, "4 conflicts");
  // All four names are the user's and no replacement is chosen, so a sync would change nothing and
  // the button stays off. Choosing alpha below is enough to turn it on.
  EXPECT_THAT(blocked.buttons, ElementsAre(Button{"Link", true, false, ButtonAction::sync}));
  model_->setOverwrite("ClaudeCode", "alpha", true);
  EXPECT_THAT(row("ClaudeCode").buttons,
              ElementsAre(Button{"Link", true, true, ButtonAction::sync}))
      << "a chosen replacement is something to do";
}

TEST_F(SkillsSyncModelTest, TheSharedFolderSaysWhichClientKeepsItsOwn) {
  addSkill("team-style");
  addSkill("other");
  const auto targets = SkillTarget::all(home_);
  const auto& codex = targets[1];
  const auto& zcode = targets[4];
  fs::create_directories(zcode.baseDir);
  // Writing this folder also makes Codex present. Codex reads ZCode's shared folder too, so a link
  // there would give it a second team-style beside its own; ZCode's plan leaves the name out and
  // says so in a note, without counting a conflict.
  ownFolder(codex, "team-style");
  model_->toggle("ZCode");

  const auto shared = row("ZCode");
  EXPECT_EQ(shared.note, "OpenAI Codex keeps its own `team-style` (not linked here).");
  EXPECT_FALSE(shared.conflictBadge);
  ASSERT_TRUE(shared.preview);
  ASSERT_EQ(shared.preview->entries.size(), 2u);
  EXPECT_EQ(shared.preview->entries[1].text, "`team-style` \u2014 OpenAI Codex keeps its own");
  EXPECT_EQ(row("Codex").conflictBadge, "1 conflict") << "its own folder: a plain conflict";
}

TEST_F(SkillsSyncModelTest, ChosenOverwritesAskFirstAndConfirmingReplacesThemWithBackups) {
  for (const auto* title : {"alpha", "beta", "gamma"}) addSkill(title);
  for (const auto* name : {"alpha", "beta", "gamma"}) ownFolder(claude_, name);
  // Chosen in reverse order on purpose of the check below: the question lists `alpha`, `beta` by
  // name. Gamma is left unchosen, so it conflicts but is not mentioned.
  model_->setOverwrite("ClaudeCode", "beta", true);
  model_->setOverwrite("ClaudeCode", "alpha", true);

  look();
  model_->requestSync("ClaudeCode");
  settle();
  ASSERT_EQ(model_->confirmingTarget(), "ClaudeCode");
  EXPECT_EQ(model_->confirmMessage("ClaudeCode"),
            "This replaces 2 of your own skills (`alpha`, `beta`) with Varno's versions. Your "
            "originals are backed up to ~/.agent/backups/skills/ClaudeCode/<skill>.bak-\u2026 "
            "first, so you can restore them. Continue?");
  EXPECT_TRUE(model_->results().empty());
  EXPECT_FALSE(fs::is_symlink(claude_.skillsDir / "alpha")) << "nothing happens before the answer";

  model_->cancelConfirmation();
  EXPECT_FALSE(model_->confirmingTarget());
  EXPECT_FALSE(fs::is_symlink(claude_.skillsDir / "alpha"));
  EXPECT_TRUE(model_->isOverwriteChosen("ClaudeCode", "alpha")) << "the choices stay";

  // The message is built from the current choices, so taking beta back changes the count from 2 to
  // 1 and the wording to the singular, even with no question open.
  model_->setOverwrite("ClaudeCode", "beta", false);
  EXPECT_EQ(model_->confirmMessage("ClaudeCode"),
            "This replaces 1 of your own skill (`alpha`) with Varno's version. Your original is "
            "backed up to ~/.agent/backups/skills/ClaudeCode/<skill>.bak-\u2026 first, so you "
            "can restore it. Continue?");
  look();
  model_->requestSync("ClaudeCode");
  settle();
  // Carries out the sync that requestSync held back. Of the three conflicts alpha is replaced,
  // while beta and gamma are skipped: 0 linked, 1 replaced, 2 skipped.
  model_->confirm();
  settle();
  EXPECT_FALSE(model_->confirmingTarget());
  const std::string backup = "alpha.bak-" + stamp();
  EXPECT_EQ(message("ClaudeCode"),
            "Linked 0 skills, replaced 1 of your skill (backed up), skipped 2 conflicts. Backed up "
            "to ~/.agent/backups/skills/ClaudeCode/" +
                backup + ". Restart Claude Code to pick them up.");
  EXPECT_EQ(fs::read_symlink(claude_.skillsDir / "alpha"), injector_->mirrorURL() / "alpha");
  EXPECT_EQ(readText(injector_->backupFolder(claude_) / backup / "SKILL.md"), "Mine: alpha");
  EXPECT_EQ(readText(claude_.skillsDir / "beta/SKILL.md"), "Mine: beta");
}

TEST_F(SkillsSyncModelTest, AChoiceForANameThatNoLongerConflictsIsDropped) {
  addSkill("alpha");
  addSkill("beta");
  ownFolder(claude_, "alpha");
  ownFolder(claude_, "beta");
  model_->setOverwrite("ClaudeCode", "alpha", true);
  // The user takes their own folder away meanwhile.
  fs::remove_all(claude_.skillsDir / "alpha");

  look();
  // The two calls answer different things: chosenOverwrites leaves out names that no longer
  // conflict, while isOverwriteChosen still reports the remembered switch. The question depends on
  // the former, so the sync below runs without asking.
  EXPECT_THAT(model_->chosenOverwrites("ClaudeCode"), IsEmpty());
  EXPECT_TRUE(model_->isOverwriteChosen("ClaudeCode", "alpha"));
  look();
  model_->requestSync("ClaudeCode");
  settle();
  EXPECT_FALSE(model_->confirmingTarget()) << "no question for a choice that is gone";
  EXPECT_EQ(message("ClaudeCode"),
            "Linked 1 skill, skipped 1 conflict. Restart Claude Code to pick them up.");
  EXPECT_EQ(readText(claude_.skillsDir / "beta/SKILL.md"), "Mine: beta");
}

TEST_F(SkillsSyncModelTest, AFolderWhoseBackupFailsIsSkippedAndBackupsStayUntouched) {
  addSkill("alpha");
  ownFolder(claude_, "alpha");
  // A backup of the same second is there already, so this one cannot be made.
  const auto earlier = injector_->backupFolder(claude_) / ("alpha.bak-" + stamp());
  // Takes the exact path the injector will want, which the fixed clock makes certain. The
  // replacement must then give up before touching the user's folder, and must not write over the
  // older copy.
  writeText(earlier / "SKILL.md", "Older copy");
  model_->setOverwrite("ClaudeCode", "alpha", true);
  look();
  model_->requestSync("ClaudeCode");
  settle();
  model_->confirm();
  settle();

  EXPECT_EQ(readText(claude_.skillsDir / "alpha/SKILL.md"), "Mine: alpha");
  EXPECT_EQ(readText(earlier / "SKILL.md"), "Older copy");
  EXPECT_THAT(message("ClaudeCode"), ::testing::StartsWith("Linked 0 skills, skipped 1 conflict."));

  // Nothing of the application's to remove: no backup is named, though one is there.
  look();
  model_->remove("ClaudeCode");
  settle();
  // The sync skipped alpha, so there is no link to remove. With a count of 0 the message leaves
  // out the backup, unlike the next test, where one link goes and a backup is named.
  EXPECT_EQ(message("ClaudeCode"),
            "Removed 0 managed symlinks. Your own skills and the mirror are intact.");
  EXPECT_EQ(readText(earlier / "SKILL.md"), "Older copy");
}

TEST_F(SkillsSyncModelTest, RemovalNamesTheNewestBackupOnceSomethingWasRemoved) {
  addSkill("alpha");
  fs::create_directories(claude_.baseDir);
  look();
  // Starts the sync directly, without the step that may ask a question; there is no conflict here
  // to ask about.
  model_->performSync("ClaudeCode");
  settle();
  // The backup is written by hand for a name the library does not hold. The message names it all
  // the same, so it goes by what lies in the client's backup folder and not by what this removal
  // did.
  const auto copy = injector_->backupFolder(claude_) / "notes.bak-20250101-000000";
  writeText(copy / "SKILL.md", "Old");
  look();
  model_->remove("ClaudeCode");
  settle();
  EXPECT_EQ(message("ClaudeCode"),
            "Removed 1 managed symlink. Your own skills and the mirror are intact. Backed up to "
            "~/.agent/backups/skills/ClaudeCode/notes.bak-20250101-000000.");
  EXPECT_TRUE(fs::exists(copy / "SKILL.md"));
}

TEST_F(SkillsSyncModelTest, ThePluginLinksTheWholeMirrorWithoutPreviewBadgeOrQuestion) {
  addSkill("alpha");
  addSkill("beta");
  fs::create_directories(plugin_.baseDir);
  // The plug-in replaces nothing of the user's: a choice never brings up the question.
  model_->setOverwrite("Antigravity", "alpha", true);

  auto antigravity = row("Antigravity");
  EXPECT_EQ(antigravity.badge.label, "Not linked");
  EXPECT_FALSE(antigravity.showsPreviewToggle);
  EXPECT_FALSE(antigravity.conflictBadge);
  EXPECT_EQ(antigravity.note, "Installs a plugin that links your active skills.");
  EXPECT_THAT(antigravity.buttons,
              ElementsAre(Button{"Install plugin + link skills", true, true, ButtonAction::sync}));
  // Toggling is accepted for the plug-in but its row still carries no preview, as its skills are
  // linked as one whole mirror and not name by name.
  model_->toggle("Antigravity");
  EXPECT_FALSE(row("Antigravity").preview);

  look();
  model_->requestSync("Antigravity");
  settle();
  EXPECT_FALSE(model_->confirmingTarget());
  EXPECT_EQ(message("Antigravity"),
            "Installed Antigravity plugin \u2014 2 active skills linked via the mirror. Restart "
            "Antigravity to pick them up.");
  antigravity = row("Antigravity");
  EXPECT_EQ(antigravity.badge.label, "Linked");
  EXPECT_EQ(antigravity.note, "Whole skills mirror linked as an Antigravity plugin.");
  EXPECT_EQ(antigravity.linkedLabel, "Linked (2 skills)");
  EXPECT_THAT(antigravity.buttons,
              ElementsAre(Button{"Remove plugin", false, true, ButtonAction::remove}));

  // Half an installation: the json is gone and the link remains. The row must offer installing
  // again to repair it and removal to clear it.
  fs::remove(plugin_.skillsDir / "plugin.json");
  EXPECT_THAT(row("Antigravity").buttons,
              ElementsAre(Button{"Install plugin + link skills", true, true, ButtonAction::sync},
                          Button{"Remove plugin", false, true, ButtonAction::remove}));

  // The first round removes the half that is left and the second finds nothing, yet both give the
  // same message. Removing the plug-in can therefore be repeated, and it reports no count.
  for (int round = 0; round < 2; ++round) {
    look();
    model_->remove("Antigravity");
    settle();
    EXPECT_EQ(message("Antigravity"),
              "Removed the Antigravity plugin (its json + symlink). Your skills mirror is "
              "untouched.")
        << "whatever was there, round " << round;
  }
  EXPECT_TRUE(fs::is_directory(injector_->mirrorURL() / "alpha"));
}

TEST_F(SkillsSyncModelTest, EachTargetKeepsItsOwnResultAndANewSheetStartsEmpty) {
  addSkill("alpha");
  fs::create_directories(claude_.baseDir);
  const auto codex = SkillTarget::all(home_)[1];
  fs::create_directories(codex.baseDir);
  model_->toggle("ClaudeCode");
  look();
  // One action at a time, each settled before the next, because the model starts no other while
  // one runs. Codex's removal then replaces the result of its own sync and leaves Claude Code's
  // message standing.
  model_->performSync("ClaudeCode");
  settle();
  look();
  model_->performSync("Codex");
  settle();
  look();
  model_->remove("Codex");
  settle();
  EXPECT_EQ(message("ClaudeCode"),
            "Linked 1 skill, skipped 0 conflicts. Restart Claude Code to pick them up.");
  EXPECT_EQ(message("Codex"),
            "Removed 1 managed symlink. Your own skills and the mirror are intact.");
  EXPECT_TRUE(row("ClaudeCode").preview) << "an action leaves the open previews open";

  // The injector and library stay the same, so what the new model lacks (results, open previews,
  // the token's count) was held by the old model. The links on disk are untouched by the swap.
  model_ = std::make_unique<SkillsSyncModel>(*injector_, *library_);
  EXPECT_TRUE(model_->results().empty());
  EXPECT_TRUE(model_->expanded().empty());
  EXPECT_EQ(model_->refreshToken(), 0);
  EXPECT_FALSE(row("ClaudeCode").result);
}

}  // namespace
}  // namespace varno
