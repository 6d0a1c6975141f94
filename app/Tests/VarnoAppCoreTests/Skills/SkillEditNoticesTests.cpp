#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/SkillEditNotices.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Skills/MirrorRenders.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoControlPlane/SelfWriteGuard.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace varno {
namespace {

class SkillEditNoticesTest : public testing::TemporaryHomeTest {
 protected:
  fs::path file() const { return SkillEditNotices::fileIn(home_); }
};

// A notice waits on disk for a window: another run of the application (a restart) finds it, and
// once a window took it no run finds it again.
TEST_F(SkillEditNoticesTest, ANoticeWaitsAcrossRunsUntilAWindowTakesItOnce) {
  SkillEditNotices(file()).add("Your changes to \u201cnotes\u201d are kept.");
  {
    SkillEditNotices restarted(file());
    restarted.add("Varno left big.bin as it is.");
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  SkillEditNotices window(file());
  EXPECT_THAT(window.take(), ElementsAre("Your changes to \u201cnotes\u201d are kept.",
                                         "Varno left big.bin as it is."));
  EXPECT_THAT(window.take(), IsEmpty()) << "shown once";
  EXPECT_THAT(SkillEditNotices(file()).pending(), IsEmpty()) << "and not after a restart";
  EXPECT_FALSE(fs::exists(file()));
}

// What cannot be read as a record of notices is none (the changes themselves are in the library
// or the Trash); the newest notices are kept when there are too many.
TEST_F(SkillEditNoticesTest, ARecordThatIsNoneIsEmptyAndTheNewestAreKept) {
  for (const std::string text : {"not json", "{\"pending\": \"one\"}", "[1, 2]", "\"\xff\""}) {
    testing::writeText(file(), text);
    EXPECT_THAT(SkillEditNotices(file()).pending(), IsEmpty()) << text;
  }
  fs::remove(file());
  {
    SkillEditNotices notices(file());
    for (std::size_t i = 0; i < SkillEditNotices::maxPending + 3; ++i) {
      notices.add("notice " + std::to_string(i));
    }
  }
  const auto pending = SkillEditNotices(file()).pending();
  ASSERT_EQ(pending.size(), SkillEditNotices::maxPending);
  EXPECT_EQ(pending.front(), "notice 3");
  EXPECT_EQ(pending.back(), "notice " + std::to_string(SkillEditNotices::maxPending + 2));
  EXPECT_EQ(SkillEditNotices::message({"one", "two"}), "one\n\ntwo");
}

// The user's work kept in the Trash is told whatever comes after it: sixty saves of a skill
// through a client's link, each taken into the library, neither push that notice out nor repeat
// their own paragraph. Through the injector, as the mirror tells them.
TEST_F(SkillEditNoticesTest, ATrashNoticeOutlastsSixtyRoutineOnesWhichFoldIntoOne) {
  testing::writeText(home_ / ".agent/skills/notes.md",
                     "<!--\ntitle: notes\nactive: true\n-->\nWrite notes.");
  SelfWriteGuard guard;
  InMemoryUserDefaults defaults;
  ManualDispatcher dispatcher;
  AgentSkillManager library(home_, guard);
  SkillsInjector injector(home_, library, defaults, dispatcher);
  library.loadSkills();
  testing::finishRenders(injector, dispatcher);
  const fs::path link = home_ / ".claude/skills/notes";
  fs::create_directories(link.parent_path());
  fs::create_directory_symlink(home_ / ".agent/skills-rendered/notes", link);

  // A file a one-file skill cannot hold: kept in the Trash.
  testing::writeText(link / "checklist.md", "- [ ] dated\n");
  injector.regenerateMirror();
  ASSERT_EQ(injector.editNotices().size(), 1u);
  const std::string kept = injector.editNotices().front();
  ASSERT_THAT(kept, HasSubstr("in the Trash"));
  for (int save = 0; save < 60; ++save) {
    std::ofstream(link / "SKILL.md", std::ios::app) << "Line " << save << ".\n";
    injector.regenerateMirror();
  }

  for (const auto& pending : {injector.editNotices(), SkillEditNotices(file()).pending()}) {
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0], kept);
    EXPECT_EQ(pending[1],
              "Your changes to \u201cnotes\u201d in ~/.claude/skills/notes are now part of the "
              "skill in your library, so every agent gets them: SKILL.md.");
  }
}

// A render on the worker that took a change into the library keeps its notice on disk as it
// takes it: a run that ends before its window's loop got the render's result (a quit) still
// leaves the notice for the next opening, and a run that gets it tells the window once.
TEST_F(SkillEditNoticesTest, ANoticeOfARenderOnTheWorkerWaitsEvenWhenItsRunEndsFirst) {
  testing::writeText(home_ / ".agent/skills/notes.md",
                     "<!--\ntitle: notes\nactive: true\n-->\nWrite notes.");
  const fs::path link = home_ / ".claude/skills/notes";
  const std::string told =
      "Your changes to \u201cnotes\u201d in ~/.claude/skills/notes are now part of the skill in "
      "your library, so every agent gets them: SKILL.md.";
  for (const bool loopRuns : {false, true}) {
    SCOPED_TRACE(loopRuns ? "the loop hands the result over" : "the run ends first");
    fs::remove(file());
    SelfWriteGuard guard;
    InMemoryUserDefaults defaults;
    ManualDispatcher dispatcher;
    AgentSkillManager library(home_, guard);
    {
      SkillsInjector injector(home_, library, defaults, dispatcher);
      int notified = 0;
      injector.addEditNoticeObserver([&notified] { ++notified; });
      library.loadSkills();
      testing::finishRenders(injector, dispatcher);
      if (!fs::is_symlink(link)) {
        fs::create_directories(link.parent_path());
        fs::create_directory_symlink(home_ / ".agent/skills-rendered/notes", link);
      }
      std::ofstream(link / "SKILL.md", std::ios::app) << "Date every note.\n";
      library.loadSkills();
      injector.waitForRenderWork();
      if (loopRuns) {
        testing::finishRenders(injector, dispatcher);
        EXPECT_THAT(injector.editNotices(), ElementsAre(told));
        EXPECT_EQ(notified, 1);
      }
    }
    EXPECT_THAT(SkillEditNotices(file()).pending(), ElementsAre(told));
    EXPECT_THAT(testing::readText(home_ / ".agent/skills/notes.md"), HasSubstr("Date every note."));
  }
}

// Past the cap only routine notices give way, oldest first; those of one skill at one place are
// one notice naming every file, the newest; notices about the user's work stay, after a restart
// too, even beyond the cap.
TEST_F(SkillEditNoticesTest, OnlyRoutineNoticesGiveWayAndThoseOfOneSkillFold) {
  using Taken = SkillEditNotices::TakenIntoLibrary;
  const auto routine = [](const std::string& skill, const std::string& path) {
    return SkillEditNotices::text(Taken{skill, "~/.claude/skills/" + skill, {path}});
  };
  struct Case {
    const char* name;
    std::function<void(SkillEditNotices&)> tell;
    std::vector<std::string> expected;
  };
  std::vector<std::string> trashThenNewest{"Kept in the Trash."};
  for (int skill = 11; skill < 60; ++skill) {
    trashThenNewest.push_back(routine("s" + std::to_string(skill), "SKILL.md"));
  }
  std::vector<std::string> everyTrashNotice;
  for (std::size_t index = 0; index < SkillEditNotices::maxPending + 5; ++index) {
    everyTrashNotice.push_back("Kept " + std::to_string(index) + " in the Trash.");
  }
  const std::vector<Case> cases{
      {"sixty routine notices of sixty skills",
       [&](SkillEditNotices& notices) {
         notices.addAboutUsersWork("Kept in the Trash.");
         for (int skill = 0; skill < 60; ++skill) {
           notices.add(Taken{"s" + std::to_string(skill),
                             "~/.claude/skills/s" + std::to_string(skill),
                             {"SKILL.md"}});
         }
       },
       trashThenNewest},
      {"saves of one skill's files, and of another place",
       [&](SkillEditNotices& notices) {
         notices.add(Taken{"lint", "~/.claude/skills/lint", {"SKILL.md"}});
         notices.addAboutUsersWork("Left big.bin where it is.");
         notices.add(Taken{"lint", "~/.claude/skills/lint", {"scripts/run.sh", "SKILL.md"}});
         notices.add(Taken{"lint", "~/.codex/skills/lint", {"SKILL.md"}});
         notices.add(Taken{"lint", "~/.claude/skills/lint", {"SKILL.md"}});
       },
       {"Left big.bin where it is.",
        SkillEditNotices::text(Taken{"lint", "~/.codex/skills/lint", {"SKILL.md"}}),
        SkillEditNotices::text(
            Taken{"lint", "~/.claude/skills/lint", {"SKILL.md", "scripts/run.sh"}})}},
      {"more notices about the user's work than the cap",
       [&](SkillEditNotices& notices) {
         for (const auto& notice : everyTrashNotice) notices.addAboutUsersWork(notice);
         notices.add(Taken{"lint", "~/.claude/skills/lint", {"SKILL.md"}});
       },
       everyTrashNotice},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    fs::remove(file());
    SkillEditNotices notices(file());
    testCase.tell(notices);
    EXPECT_EQ(notices.pending(), testCase.expected);
    EXPECT_EQ(SkillEditNotices(file()).pending(), testCase.expected) << "after a restart";
  }
}

}  // namespace
}  // namespace varno
