#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/MirrorWorkCounters.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Skills/MirrorRenders.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoControlPlane/SelfWriteGuard.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

using testing::readText;
using testing::writeText;

class MirrorRenderWorkTest : public testing::TemporaryHomeTest {
 protected:
  static constexpr int kSkills = 40;

  void SetUp() override {
    TemporaryHomeTest::SetUp();
    library_.emplace(home_, guard_);
    // The automatic sync never runs here: only the render is counted.
    defaults_.setBoolean(SkillsInjector::autoSyncKey, false);
    injector_.emplace(home_, *library_, defaults_, dispatcher_);
    for (int i = 0; i < kSkills; ++i) {
      const std::string name = "skill-" + std::to_string(i);
      ASSERT_TRUE(library_->installSkill(name, "Do thing " + std::to_string(i) + ".",
                                         {{"scripts/run.sh", "echo " + name + "\n", 0755},
                                          {"notes.txt", "Notes of " + name + "\n", 0644}},
                                         true, false));
      testing::finishRenders(*injector_, dispatcher_);
    }
  }

  fs::path mirror(const std::string& path) const { return home_ / ".agent/skills-rendered" / path; }

  SelfWriteGuard guard_;
  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  std::optional<AgentSkillManager> library_;
  std::optional<SkillsInjector> injector_;
};

// A change of the library renders the mirror on the worker: the window's thread reads, digests
// and writes no file of the library or the mirror, and the mirror ends as a render here would
// leave it.
TEST_F(MirrorRenderWorkTest, ALibraryChangeRendersOffTheWindowsThread) {
  ASSERT_EQ(readText(mirror("skill-7/notes.txt")), "Notes of skill-7\n");
  writeText(library_->skillsDirectory() / "skill-7/notes.txt", "Changed notes.\n");

  const auto here = MirrorWorkCounters::onThisThread();
  const auto everywhere = MirrorWorkCounters::now();
  library_->loadSkills();
  testing::finishRenders(*injector_, dispatcher_);
  const auto doneHere = MirrorWorkCounters::onThisThread().since(here);
  const auto done = MirrorWorkCounters::now().since(everywhere);

  EXPECT_EQ(doneHere, MirrorWorkCounters::Counts{})
      << doneHere.libraryFilesRead << " library files read, " << doneHere.mirrorFilesDigested
      << " mirror files digested, " << doneHere.mirrorFilesWritten
      << " written on the window's thread";
  EXPECT_GE(done.libraryFilesRead, static_cast<std::uint64_t>(2 * kSkills)) << "on the worker";
  EXPECT_EQ(done.mirrorFilesWritten, 1u) << "only the changed file";
  EXPECT_EQ(readText(mirror("skill-7/notes.txt")), "Changed notes.\n");
  EXPECT_EQ(fs::status(mirror("skill-7/scripts/run.sh")).permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);

  // The same change rendered here leaves the mirror as it stands.
  injector_->regenerateMirror();
  EXPECT_EQ(readText(mirror("skill-7/notes.txt")), "Changed notes.\n");
  EXPECT_TRUE(injector_->editNotices().empty());
}

// A quit while the worker renders many skills: the render ends at its next folder, so the quit
// waits for the folder under way at most, and the next render finishes the mirror.
TEST_F(MirrorRenderWorkTest, AQuitDuringALongRenderEndsItAtTheNextFolder) {
  fs::remove_all(mirror(""));
  const auto wholeFolders = [this] {
    int whole = 0;
    for (int i = 0; i < kSkills; ++i) {
      const std::string name = "skill-" + std::to_string(i);
      whole += fs::exists(mirror(name + "/SKILL.md")) &&
               fs::exists(mirror(name + "/scripts/run.sh")) &&
               fs::exists(mirror(name + "/notes.txt"));
    }
    return whole;
  };
  // The first file of the fourth folder: the worker waits there until the quit asks it to end.
  constexpr int kPauseAt = 3 * 3 + 1;
  std::atomic<int> written{0};
  std::atomic<bool> paused{false};
  SkillsInjector& injector = *injector_;
  MirrorWorkCounters::watch([&](MirrorWorkCounters::Work work) {
    if (work != MirrorWorkCounters::Work::mirrorFileWritten || ++written != kPauseAt) return;
    paused = true;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!injector.isRenderEnding() && std::chrono::steady_clock::now() < bound) {
      std::this_thread::yield();
    }
  });
  library_->loadSkills();
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!paused && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
  ASSERT_TRUE(paused) << "the render writes the mirror on the worker";
  const int wholeBefore = wholeFolders();
  const int writtenBefore = written;

  injector.endRenderForQuit();
  MirrorWorkCounters::watch({});
  const int wholeAfter = wholeFolders();
  EXPECT_LE(wholeAfter - wholeBefore, 1) << "folders rendered after the quit asked the end";
  EXPECT_LE(written - writtenBefore, 2) << "files written after it: the folder's rest";
  EXPECT_LT(wholeAfter, kSkills);

  // The application goes on after all: the render asked for next does the rest.
  testing::finishRenders(injector, dispatcher_);
  EXPECT_EQ(wholeFolders(), kSkills);
  for (const int i : {0, kSkills / 2, kSkills - 1}) {
    const std::string name = "skill-" + std::to_string(i);
    EXPECT_EQ(readText(mirror(name + "/notes.txt")), "Notes of " + name + "\n");
  }
  EXPECT_TRUE(injector.editNotices().empty());
}

}  // namespace
}  // namespace varno
