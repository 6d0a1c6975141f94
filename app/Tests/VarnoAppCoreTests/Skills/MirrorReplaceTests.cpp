#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "Managers/Skills/MirrorReplace.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoControlPlane/Sha256.hpp"
#include "VarnoTestSupport/FolderEntries.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno {
namespace {

using testing::readText;
using testing::writeText;

// One mirror folder holding SKILL.md as the mirror wrote it, on a file system without leases
// (and, for the second kind, without renameat2's flags and hard links), as the mirror is made
// to see it through its seam.
class MirrorReplaceTest : public testing::TemporaryHomeTest,
                          public ::testing::WithParamInterface<MirrorReplace::Lacks> {
 protected:
  void SetUp() override {
    MirrorReplace::pretendTheFileSystemLacks(GetParam());
    fs::create_directories(folder_);
    writeText(file(), written_);
  }
  void TearDown() override {
    MirrorReplace::atTheSwap({});
    MirrorReplace::pretendTheFileSystemLacks({});
  }

  fs::path file() const { return folder_ / "SKILL.md"; }

  // A keep that takes nothing (the library and the Trash cannot be written), noting what it was
  // given.
  MirrorReplace::Keep refusing() {
    return [this](const std::string&, const std::string& bytes) {
      offered_.push_back(bytes);
      return false;
    };
  }
  MirrorReplace::Keep taking() {
    return [this](const std::string&, const std::string& bytes) {
      kept_.push_back(bytes);
      return true;
    };
  }

  fs::path root_ = home_ / ".agent/skills-rendered";
  fs::path folder_ = root_ / "notes";
  std::string written_ = "---\nname: notes\n---\n\nWrite notes.\n";
  std::vector<std::string> offered_;
  std::vector<std::string> kept_;
};

// A save that lands as the mirror takes the judged file away (the file changed after it was
// judged, no lease told of it) is never written over: it goes back where the user saved it, and
// the mirror says it left the file, for the next comparison, whether or not the save could have
// been kept.
TEST_P(MirrorReplaceTest, ASaveThatCameAsTheFileWentStandsAtItsPathAgain) {
  const std::string save = written_ + "Saved as Varno wrote.\n";
  MirrorReplace::atTheSwap([&](const fs::path& target, int) { writeText(target, save); });
  const auto outcome = MirrorReplace::replace(folder_, "SKILL.md", "The library's change.\n",
                                              sha256Hex(written_), refusing());
  EXPECT_EQ(outcome, MirrorReplace::Outcome::left);
  EXPECT_EQ(readText(file()), save);
  EXPECT_THAT(testing::folderEntries(folder_), ElementsAre("SKILL.md"))
      << "nothing of the mirror's is left beside it";
}

// A writer that has the file open as it goes (it opened the file between the mirror's look and
// the swap) writes to the file taken away: the file is held and looked at again once no writer
// has it open, and the save is kept then. Where it cannot be kept yet (the library refuses it
// and the folder is gone, so no copy can be left beside it), it stays held, and is kept at a
// later look.
TEST_P(MirrorReplaceTest, ASaveReachingAFileTakenAwayIsKeptOnceItCanBe) {
  int writer = -1;
  MirrorReplace::atTheSwap([&](const fs::path& target, int) {
    if (writer < 0) writer = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  });
  EXPECT_EQ(MirrorReplace::replace(folder_, "SKILL.md", "The library's change.\n",
                                   sha256Hex(written_), taking()),
            MirrorReplace::Outcome::written);
  ASSERT_GE(writer, 0) << "no writer came at the swap";
  const std::string late = "A line saved after the swap.\n";
  ASSERT_EQ(::write(writer, late.data(), late.size()), static_cast<ssize_t>(late.size()));
  EXPECT_EQ(readText(file()), "The library's change.\n");

  // While the writer has it open, it is not read.
  MirrorReplace::settleHeld(root_, [&](const fs::path&) { return taking(); });
  EXPECT_THAT(kept_, IsEmpty());
  ASSERT_EQ(::close(writer), 0);

  fs::remove_all(folder_);
  MirrorReplace::settleHeld(root_, [&](const fs::path&) { return refusing(); });
  EXPECT_THAT(offered_, ElementsAre(written_ + late));
  EXPECT_TRUE(MirrorReplace::holdsFilesUnder(root_)) << "the save was dropped";

  MirrorReplace::settleHeld(root_, [&](const fs::path&) { return taking(); });
  EXPECT_THAT(kept_, ElementsAre(written_ + late));
  EXPECT_FALSE(MirrorReplace::holdsFilesUnder(root_));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, MirrorReplaceTest,
                         ::testing::Values(MirrorReplace::Lacks{true, false, false},
                                           MirrorReplace::Lacks{true, true, true}),
                         [](const ::testing::TestParamInfo<MirrorReplace::Lacks>& info) {
                           return std::string(info.param.renameFlags ? "WithoutLeasesSwapsOrLinks"
                                                                     : "WithoutLeases");
                         });

// A folder skill rendered into the mirror; the user (or a program) swaps a link in for one of
// its files, or for the folder holding it, while a render works, leading to a folder of the
// user's elsewhere that holds a file of the same name.
struct SwappedLink {
  std::string name;
  // Where the link stands, relative to the mirror folder.
  std::string link;
  // What the library changed: the file's permission bits, or its bytes.
  bool bitsOnly;
};

void PrintTo(const SwappedLink& swapped, std::ostream* out) { *out << swapped.name; }

class MirrorSwappedLinkTest : public testing::TemporaryHomeTest,
                              public ::testing::WithParamInterface<SwappedLink> {
 protected:
  void SetUp() override {
    library_.emplace(home_, guard_);
    injector_.emplace(home_, *library_, defaults_, dispatcher_);
    ASSERT_TRUE(library_->installSkill("kit", "Use scripts/run.sh.",
                                       {{"scripts/run.sh", "echo run\n"}}, true, false));
    injector_->regenerateMirror();
    ASSERT_EQ(readText(mirror_ / "kit/scripts/run.sh"), "echo run\n");
  }

  SelfWriteGuard guard_;
  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  std::optional<AgentSkillManager> library_;
  std::optional<SkillsInjector> injector_;
  fs::path mirror_ = home_ / ".agent/skills-rendered";
};

// Nothing the mirror writes or changes the bits of follows a link swapped in between the
// judgement and the write: the user's file elsewhere keeps its bytes and bits, and nothing of
// the mirror's lands beside it.
TEST_P(MirrorSwappedLinkTest, NothingFollowsALinkSwappedInWhileARenderWorks) {
  const SwappedLink& swapped = GetParam();
  const fs::path libraryFile = library_->skillsDirectory() / "kit/scripts/run.sh";
  if (swapped.bitsOnly) {
    fs::permissions(libraryFile, fs::perms(0755), fs::perm_options::replace);
  } else {
    writeText(libraryFile, "echo run --fast\n");
  }
  // The user's own copy of the script, in a folder of theirs.
  const fs::path elsewhere = home_ / "dotfiles/scripts";
  fs::create_directories(elsewhere);
  writeText(elsewhere / "run.sh", "echo run\n");
  fs::permissions(elsewhere / "run.sh", fs::perms(0600), fs::perm_options::replace);

  // An edit beside it makes the render keep the folder first: the link comes in then.
  writeText(mirror_ / "kit/notes.txt", "A note.\n");
  SkillsInjector::MirrorOptions options;
  options.keep = [&](const MirrorEdit&) {
    const fs::path at = mirror_ / "kit" / swapped.link;
    fs::rename(at, at.parent_path() / ".moved-away");
    fs::create_symlink(swapped.link == "scripts" ? elsewhere : elsewhere / "run.sh", at);
    SkillsInjector::KeptEdit kept;
    kept.kept = true;
    return kept;
  };
  std::vector<AgentSkill> active;
  for (const auto& skill : library_->skills()) active.push_back(skill);
  SkillsInjector::renderMirror(active, mirror_, options);

  EXPECT_EQ(readText(elsewhere / "run.sh"), "echo run\n");
  EXPECT_EQ(fs::status(elsewhere / "run.sh").permissions() & fs::perms::mask, fs::perms(0600));
  EXPECT_THAT(testing::folderEntries(elsewhere), ElementsAre("run.sh"));
}

INSTANTIATE_TEST_SUITE_P(
    Links, MirrorSwappedLinkTest,
    ::testing::Values(SwappedLink{"BitsThroughTheFile", "scripts/run.sh", true},
                      SwappedLink{"BitsThroughItsFolder", "scripts", true},
                      SwappedLink{"BytesThroughTheFile", "scripts/run.sh", false},
                      SwappedLink{"BytesThroughItsFolder", "scripts", false}),
    [](const ::testing::TestParamInfo<SwappedLink>& info) { return info.param.name; });

}  // namespace
}  // namespace varno
