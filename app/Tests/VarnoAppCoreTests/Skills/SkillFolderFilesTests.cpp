#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Managers/Skills/SkillFolderFiles.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace varno {
namespace {

using testing::writeText;

class SkillFolderFilesTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    folder_ = home_ / "lint";
    writeText(folder_ / "SKILL.md", "---\nname: lint\n---\nRun scripts/run.sh.\n");
  }

  void file(const std::string& path, const std::string& bytes, unsigned mode) {
    writeText(folder_ / path, bytes);
    ASSERT_EQ(::chmod((folder_ / path).c_str(), mode), 0);
  }

  // A file of `size` bytes that takes no room on the disk.
  void sparse(const std::string& path, off_t size) {
    fs::create_directories((folder_ / path).parent_path());
    const int fd = ::open((folder_ / path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }

  fs::path folder_;
};

TEST_F(SkillFolderFilesTest, EveryFileComesWithItsBytesAndModeAndWhatStaysIsNamed) {
  file("scripts/run.sh", "#!/bin/sh\necho lint\n", 0755);
  file("templates/msg.txt", "Hi\n", 0644);
  file("private/key.txt", "k", 0600);
  file(".env", "A=1", 0600);
  file("docs/.draft.md", "draft", 0644);
  fs::create_symlink("/etc/passwd", folder_ / "passwd");

  const auto found = SkillFolderFiles::read(folder_);
  EXPECT_THAT(found.files,
              ElementsAre(SkillAsset{"private/key.txt", "k", 0600},
                          SkillAsset{"scripts/run.sh", "#!/bin/sh\necho lint\n", 0755},
                          SkillAsset{"templates/msg.txt", "Hi\n", 0644}));
  EXPECT_THAT(found.leftOut, ElementsAre(".env", "docs/.draft.md", "passwd"));

  // What stays on this computer holds the hidden files too; a link never.
  const auto whole = SkillFolderFiles::readWithHidden(folder_);
  EXPECT_THAT(whole.files,
              ElementsAre(SkillAsset{".env", "A=1", 0600},
                          SkillAsset{"docs/.draft.md", "draft", 0644},
                          SkillAsset{"private/key.txt", "k", 0600},
                          SkillAsset{"scripts/run.sh", "#!/bin/sh\necho lint\n", 0755},
                          SkillAsset{"templates/msg.txt", "Hi\n", 0644}));
  EXPECT_THAT(whole.leftOut, ElementsAre("passwd"));

  // Written back, each file has its mode within the umask, whatever the file it replaces had.
  const fs::path copy = home_ / "copy/scripts/run.sh";
  fs::create_directories(copy.parent_path());
  writeText(copy, "old");
  ASSERT_EQ(::chmod(copy.c_str(), 0600), 0);
  const mode_t umask = ::umask(022);
  SkillFolderFiles::writeFile(copy, "#!/bin/sh\n", 0755);
  ::umask(umask);
  struct stat status {};
  ASSERT_EQ(::stat(copy.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);
}

// A file over the bounds is judged by its size alone: a 2 GiB file (sparse, so it takes no room)
// is named and never opened, let alone read.
TEST_F(SkillFolderFilesTest, AFileOverTheBoundIsNamedAndNeverOpened) {
  file("scripts/run.sh", "echo\n", 0755);
  sparse("data/huge.bin", off_t{2} * 1024 * 1024 * 1024);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (folder_ / "data/huge.bin").c_str(), IN_OPEN | IN_ACCESS),
            0);

  for (const auto& found :
       {SkillFolderFiles::read(folder_), SkillFolderFiles::readWithHidden(folder_)}) {
    EXPECT_THAT(found.files, ElementsAre(SkillAsset{"scripts/run.sh", "echo\n", 0755}));
    EXPECT_THAT(found.leftOut, ElementsAre("data/huge.bin"));
  }
  // The kernel queues an event at the open itself, so none queued means none happened.
  char events[4096];
  EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the large file was opened";
  EXPECT_EQ(errno, EAGAIN);
  ::close(watch);
}

TEST_F(SkillFolderFilesTest, ASkillCarriesAtMostItsBoundsInAllAndInFiles) {
  // Files of the largest size allowed fill the skill's whole bound; the next is left out.
  const std::size_t fitting = SkillFolderFiles::maxSkillBytes / SkillFolderFiles::maxFileBytes;
  for (std::size_t i = 0; i <= fitting; ++i) {
    sparse("big/" + std::to_string(i) + ".bin",
           static_cast<off_t>(SkillFolderFiles::maxFileBytes));
  }
  sparse("big/over.bin", static_cast<off_t>(SkillFolderFiles::maxFileBytes) + 1);
  auto found = SkillFolderFiles::read(folder_);
  EXPECT_EQ(found.files.size(), fitting);
  EXPECT_THAT(found.leftOut, ElementsAre("big/" + std::to_string(fitting) + ".bin",
                                         "big/over.bin"));
  fs::remove_all(folder_ / "big");

  for (std::size_t i = 0; i <= SkillFolderFiles::maxFiles; ++i) {
    writeText(folder_ / "many" / (std::to_string(10000 + i) + ".txt"), "x");
  }
  found = SkillFolderFiles::read(folder_);
  EXPECT_EQ(found.files.size(), SkillFolderFiles::maxFiles);
  EXPECT_THAT(found.leftOut,
              ElementsAre("many/" + std::to_string(10000 + SkillFolderFiles::maxFiles) + ".txt"));
}

}  // namespace
}  // namespace varno
