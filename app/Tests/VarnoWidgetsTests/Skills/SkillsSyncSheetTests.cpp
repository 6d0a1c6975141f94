#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <thread>

#include "MainWindowTest.hpp"
#include "Managers/Skills/Linking/SkillSyncWork.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"
#include "Views/Skills/SkillsSyncSheet.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

using testing::readText;
using testing::writeText;

// The main window with a skills injector over the temporary home, and Claude Code installed.
class SkillsSyncSheetTest : public testing::MainWindowTest {
 protected:
  void SetUp() override {
    injector_ = std::make_unique<SkillsInjector>(home_, skills_, storage_, dispatcher_);
    shell_.skillsInjector = injector_.get();
    claude_ = SkillTarget::all(home_)[0];
    fs::create_directories(claude_.baseDir);
    MainWindowTest::SetUp();
  }

  void addSkill(const std::string& title) {
    ASSERT_TRUE(skills_.installSkill(title, "Body of " + title, {}, true, false));
    finishRender();
  }

  // The mirror's render a library change starts, on the injector's worker, handed back.
  void finishRender() {
    while (injector_->isRenderingInBackground()) {
      injector_->waitForRenderWork();
      dispatcher_.runPending();
    }
  }

  // Lets the injector's work on its worker hand its results back through the dispatcher.
  void settle() {
    while (injector_->isSyncing()) {
      injector_->waitForSyncs();
      dispatcher_.runPending();
    }
  }

  // Clicks the skills section's "Sync" and returns the sheet it shows, once it has the look at
  // the clients it asked for.
  SkillsSyncSheet* openSheet() {
    main_->appModel().setCurrentSection(AppSection::skills);
    auto* bubble = main_->commandIsland()->findChild<QAbstractButton*>("skillsSyncButton");
    if (!bubble) return nullptr;
    QTest::mouseClick(bubble, Qt::LeftButton);
    settle();
    return dynamic_cast<SkillsSyncSheet*>(overlay().content());
  }

  void click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
  }

  template <typename T>
  static T* in(QWidget* parent, const QString& name) {
    return parent->findChild<T*>(name);
  }

  std::unique_ptr<SkillsInjector> injector_;
  SkillTarget claude_;
};

TEST_F(SkillsSyncSheetTest, TheIslandsSyncOpensTheSheetAndItsButtonsActOnTheClient) {
  addSkill("alpha");
  addSkill("beta");
  auto* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->objectName(), "skillsSyncSheet");
  EXPECT_EQ(sheet->size(), QSize(560, 680));
  EXPECT_EQ(in<QLabel>(sheet, "skillsSyncCaption")->text(),
            "2 active skills linked live via symlinks (edits propagate automatically).");
  auto* codexNote = in<QLabel>(sheet, "targetNote.Codex");
  ASSERT_NE(codexNote, nullptr);
  EXPECT_EQ(codexNote->text(), "No skills directory for this client \u2014 nothing to link.");
  EXPECT_EQ(in<QLabel>(in<QWidget>(sheet, "statusBadge.ClaudeCode"), "statusLabel")->text(),
            "Out of sync");
  EXPECT_EQ(in<QPushButton>(sheet, "removeButton.ClaudeCode"), nullptr);

  click(in<QPushButton>(sheet, "syncButton.ClaudeCode"));
  auto* result = in<QLabel>(sheet, "resultMessage.ClaudeCode");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->text(),
            "Linked 2 skills, skipped 0 conflicts. Restart Claude Code to pick them up.");
  EXPECT_EQ(fs::read_symlink(claude_.skillsDir / "alpha"), injector_->mirrorURL() / "alpha");
  EXPECT_EQ(in<QLabel>(in<QWidget>(sheet, "statusBadge.ClaudeCode"), "statusLabel")->text(),
            "Linked");
  EXPECT_FALSE(in<QPushButton>(sheet, "syncButton.ClaudeCode")->isEnabled());
  EXPECT_TRUE(in<QPushButton>(sheet, "removeButton.ClaudeCode")->isEnabled());

  QTest::mouseClick(in<QPushButton>(sheet, "skillsSyncDone"), Qt::LeftButton);
  EXPECT_FALSE(overlay().isPresenting());
  // A new presentation starts afresh.
  sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(in<QLabel>(sheet, "resultMessage.ClaudeCode"), nullptr);
}

TEST_F(SkillsSyncSheetTest, CancelLinksNothingAndConfirmingReplacesTheChosenFolderWithABackup) {
  addSkill("alpha");
  writeText(claude_.skillsDir / "alpha/SKILL.md", "Mine");
  auto* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(in<TagChip>(sheet, "conflictBadge.ClaudeCode")->text(), "1 conflict");
  QTest::mouseClick(in<QToolButton>(sheet, "previewToggle.ClaudeCode"), Qt::LeftButton);
  auto* choice = in<QCheckBox>(sheet, "overwriteSwitch.ClaudeCode.alpha");
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->text(), "Keep yours");
  choice->click();
  choice = in<QCheckBox>(sheet, "overwriteSwitch.ClaudeCode.alpha");
  EXPECT_TRUE(choice->isChecked());
  // "&&" shows as one "&", never as a shortcut mark.
  EXPECT_EQ(choice->text(), "Use Varno's (backs up && replaces yours)");

  auto* confirmations = sheet->confirmationHost();
  QTest::mouseClick(in<QPushButton>(sheet, "syncButton.ClaudeCode"), Qt::LeftButton);
  ASSERT_TRUE(confirmations->isPresenting());
  auto* alert = confirmations->content();
  EXPECT_EQ(alert->objectName(), "skillsOverwriteConfirmation");
  EXPECT_EQ(in<QLabel>(alert, "alertTitle")->text(), "Replace your own skills?");
  EXPECT_EQ(in<QLabel>(alert, "alertMessage")->text(),
            "This replaces 1 of your own skill (`alpha`) with Varno's version. Your original is "
            "backed up to ~/.agent/backups/skills/ClaudeCode/<skill>.bak-\u2026 first, so you "
            "can restore it. Continue?");
  QTest::mouseClick(in<QPushButton>(alert, "cancelOverwrite"), Qt::LeftButton);
  EXPECT_FALSE(confirmations->isPresenting());
  EXPECT_FALSE(sheet->model().confirmingTarget());
  EXPECT_FALSE(fs::is_symlink(claude_.skillsDir / "alpha"));
  EXPECT_EQ(readText(claude_.skillsDir / "alpha/SKILL.md"), "Mine");
  EXPECT_EQ(in<QLabel>(sheet, "resultMessage.ClaudeCode"), nullptr);

  QTest::mouseClick(in<QPushButton>(sheet, "syncButton.ClaudeCode"), Qt::LeftButton);
  ASSERT_TRUE(confirmations->isPresenting());
  click(in<QPushButton>(confirmations->content(), "confirmOverwrite"));
  EXPECT_FALSE(confirmations->isPresenting());
  EXPECT_EQ(fs::read_symlink(claude_.skillsDir / "alpha"), injector_->mirrorURL() / "alpha");
  const auto backup = injector_->mostRecentBackupName(claude_);
  ASSERT_TRUE(backup);
  ASSERT_TRUE(backup->starts_with("~/"));
  EXPECT_EQ(readText(home_ / backup->substr(2) / "SKILL.md"), "Mine");
  EXPECT_EQ(in<QLabel>(sheet, "resultMessage.ClaudeCode")->text(),
            QString::fromStdString("Linked 0 skills, replaced 1 of your skill (backed up), skipped "
                                   "0 conflicts. Backed up to " +
                                   *backup + ". Restart Claude Code to pick them up."));
  EXPECT_EQ(in<QLabel>(in<QWidget>(sheet, "statusBadge.ClaudeCode"), "statusLabel")->text(),
            "Linked");
}

// The sheet's sync runs on the injector's worker: the row says so while it runs, its buttons
// wait, the result comes back through the dispatcher, and neither the sheet nor the island
// behind it lists a client's folder on the window's thread.
TEST_F(SkillsSyncSheetTest, TheSheetSaysWhatRunsAndTheWindowNeverListsAClientsFolder) {
  addSkill("alpha");
  SkillSyncWork::takeListingThreads();
  auto* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  QTest::mouseClick(in<QPushButton>(sheet, "syncButton.ClaudeCode"), Qt::LeftButton);
  auto* progress = in<QLabel>(sheet, "targetProgress.ClaudeCode");
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->text(), "Linking\u2026");
  EXPECT_FALSE(in<QPushButton>(sheet, "syncButton.ClaudeCode")->isEnabled());
  EXPECT_EQ(in<QLabel>(sheet, "resultMessage.ClaudeCode"), nullptr);

  // The sync links once the mirror's render it asked for is done.
  finishRender();
  injector_->waitForSyncs();
  EXPECT_TRUE(fs::is_symlink(claude_.skillsDir / "alpha"));
  EXPECT_EQ(in<QLabel>(sheet, "resultMessage.ClaudeCode"), nullptr) << "not back yet";
  settle();
  // The rows made before the result are gone once the deletions waiting for the loop are done.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(in<QLabel>(sheet, "targetProgress.ClaudeCode"), nullptr);
  EXPECT_EQ(in<QLabel>(sheet, "resultMessage.ClaudeCode")->text(),
            "Linked 1 skill, skipped 0 conflicts. Restart Claude Code to pick them up.");
  EXPECT_EQ(in<QLabel>(in<QWidget>(sheet, "statusBadge.ClaudeCode"), "statusLabel")->text(),
            "Linked");

  const auto threads = SkillSyncWork::takeListingThreads();
  EXPECT_FALSE(threads.empty());
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

// The user's changes to a linked skill, taken into the library by a render, are told in the
// window: those told before it was there at once, later ones as they come.
class SkillEditNoticeTest : public SkillsSyncSheetTest {
 protected:
  void SetUp() override {
    injector_ = std::make_unique<SkillsInjector>(home_, skills_, storage_, dispatcher_);
    shell_.skillsInjector = injector_.get();
    ASSERT_TRUE(skills_.installSkill("alpha", "Body", {}, true, false));
    finishRender();
    editAndRender("First change.");
    testing::MainWindowTest::SetUp();
  }

  void editAndRender(const std::string& line) {
    writeText(injector_->mirrorURL() / "alpha/SKILL.md",
              readText(injector_->mirrorURL() / "alpha/SKILL.md") + line + "\n");
    injector_->regenerateMirror();
  }

  QString shownNotice() const {
    if (!overlay().isPresenting() || overlay().content()->objectName() != "skillEditsAlert") {
      return {};
    }
    return in<QLabel>(overlay().content(), "alertMessage")->text();
  }
};

TEST_F(SkillEditNoticeTest, ChangesTakenIntoTheLibraryAreToldInTheWindow) {
  ASSERT_EQ(shownNotice(),
            "Your changes to \u201calpha\u201d in ~/.agent/skills-rendered/alpha are now part of "
            "the skill in your library, so every agent gets them: SKILL.md.");
  // Taken from the disk once the alert has been on screen.
  QCoreApplication::processEvents();
  EXPECT_TRUE(injector_->editNotices().empty()) << "taken by the window";
  QTest::mouseClick(in<QPushButton>(overlay().content(), "ok"), Qt::LeftButton);
  EXPECT_FALSE(overlay().isPresenting());

  editAndRender("Second change.");
  EXPECT_TRUE(shownNotice().contains("SKILL.md"));
  EXPECT_THAT(readText(home_ / ".agent/skills/alpha.md"), ::testing::HasSubstr("Second change."));
}

}  // namespace
}  // namespace varno
