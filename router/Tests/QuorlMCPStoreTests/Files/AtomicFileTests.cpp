/*
 * Exercises atomic file replacement and guarded reading against a real temporary folder. Most
 * tests write a target, disturb its surroundings (a size limit, a folder in the way, rival
 * threads, links), then check the content, the mode and that no temporary file stayed behind.
 * Links are covered in both modes: replaced by default, or followed to a regular file with
 * AtLink::writeThrough. A derived fixture covers link ends that must be refused. The last test
 * needs no folder and checks which strings pass as a single path component.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep parallel runs apart: process 812 running
    // MissingFileReadsAsAbsent works in "varno-atomic-812-MissingFileReadsAsAbsent". A leftover
    // folder with a reused id is removed before the new one is made.
    folder_ = fs::temp_directory_path() /
              ("varno-atomic-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // Emptying a folder needs write and search permission on it, so the owner's bits are added
    // first; otherwise a test that took them away would make the removal fail.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_);
  }
  fs::path folder_;
};

TEST_F(AtomicFileTest, ReplacesContentAndKeepsTheMode) {
  const auto target = folder_ / "config.json";
  writeFileAtomically(target, "old");
  // The second write names no mode, so this one, set by hand, is what it has to carry over to the
  // new file.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  writeFileAtomically(target, "new content");
  EXPECT_EQ(readFile(target), "new content");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFileIntact) {
  // A file-size limit makes the data write itself fail (EFBIG), even for root.
  const auto target = folder_ / "config.json";
  writeFileAtomically(target, "precious");
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // Exceeding the limit raises SIGXFSZ, which by default ends the process. Once it is ignored, the
  // write call returns an error that can surface as a FileError.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit drops, so the process may raise it again without privileges. The new data
  // of 1024 bytes cannot fit in 16.
  small.rlim_cur = 16;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // The limit and the signal handler belong to the whole process. EXPECT_THROW carries on after a
  // failure, so both are restored before later tests; an ASSERT would return early and skip that.
  EXPECT_THROW(writeFileAtomically(target, std::string(1024, 'x')), FileError);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(readFile(target), "precious");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(AtomicFileTest, AFailedRenameLeavesTheOldTargetAndNoTemporary) {
  // A folder in the target's place makes the final rename fail after the data was written.
  const auto target = folder_ / "taken";
  // The child shows that the folder was left alone, not removed and made again.
  fs::create_directories(target / "child");
  EXPECT_THROW(writeFileAtomically(target, "data"), FileError);
  EXPECT_TRUE(fs::is_directory(target / "child"));
  for (const auto& entry : fs::directory_iterator(folder_)) {
    EXPECT_FALSE(isAtomicWriteTemporaryName(entry.path().filename().string()));
  }
}

TEST_F(AtomicFileTest, ConcurrentWritersNeverLeaveAMixedFile) {
  const auto target = folder_ / "shared.txt";
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The letter's index is captured by value because the loop changes i while threads run; target
    // can be a reference since every thread is joined before it goes out of scope.
    threads.emplace_back([&, i] {
      for (int n = 0; n < 50; ++n) writeFileAtomically(target, std::string(4096, char('a' + i)));
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string content = readFile(target);
  // Each writer fills 4096 bytes with its own letter, 'a' to 'h'. The size rules out a truncated
  // file and makes content[0] valid; the search below then finds any byte from another writer.
  ASSERT_EQ(content.size(), 4096u);
  EXPECT_EQ(content.find_first_not_of(content[0]), std::string::npos);
}

TEST_F(AtomicFileTest, MissingFileReadsAsAbsent) {
  // Absence is an empty optional for one reader and an error for the other.
  EXPECT_FALSE(readFileIfExists(folder_ / "nope").has_value());
  EXPECT_THROW(readFile(folder_ / "nope"), FileError);
}

TEST_F(AtomicFileTest, OnlyRegularFilesWithinTheSizeBoundAreRead) {
  const auto fifo = folder_ / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // would block a plain open for ever
  const auto device = folder_ / "zero.json";
  fs::create_symlink("/dev/zero", device);  // would give bytes without end
  const auto large = folder_ / "large.json";
  writeFileAtomically(large, "");
  // Growing the file by resizing puts it one byte over the bound without writing that much data.
  fs::resize_file(large, kMaxReadableFileSize + 1);
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {fifo, "not a regular file"},
      {device, "not a regular file"},
      {folder_, "not a regular file"},
      {large, "larger than 64 MiB"},
  };
  for (const auto& [path, reason] : cases) {
    try {
      readFileIfExists(path);
      ADD_FAILURE() << path << " was read";
    } catch (const FileError& error) {
      EXPECT_EQ(std::string(error.what()), "Couldn't read " + path.string() + ": " + reason);
    }
  }
  // The bound is inclusive: a file of exactly this size is still read.
  fs::resize_file(large, kMaxReadableFileSize);
  EXPECT_EQ(readFile(large).size(), static_cast<std::size_t>(kMaxReadableFileSize));
}

// Where the user keeps a file of theirs elsewhere (a client's configuration in their dotfiles),
// the file at the link's end is written and the links stay.
TEST_F(AtomicFileTest, ALinkedTargetIsWrittenThroughWhenAskedAndTheLinksStay) {
  fs::create_directories(folder_ / "dotfiles");
  writeFileAtomically(folder_ / "dotfiles" / "config.json", "old");
  // A relative link is resolved from the folder that holds it, not from the working folder, so the
  // writer must follow outer.json to link.json to dotfiles/config.json.
  fs::create_symlink("dotfiles/config.json", folder_ / "link.json");  // relative
  fs::create_symlink(folder_ / "link.json", folder_ / "outer.json");  // a chain
  fs::permissions(folder_ / "dotfiles" / "config.json",
                  fs::perms::owner_read | fs::perms::owner_write);

  writeFileAtomically(folder_ / "outer.json", "new", std::nullopt, AtLink::writeThrough);
  EXPECT_TRUE(fs::is_symlink(folder_ / "outer.json"));
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.json"));
  EXPECT_EQ(readFile(folder_ / "dotfiles" / "config.json"), "new");
  EXPECT_EQ(fs::status(folder_ / "dotfiles" / "config.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A link whose file is not there yet makes the file.
  fs::create_symlink("dotfiles/later.json", folder_ / "later.json");
  writeFileAtomically(folder_ / "later.json", "made", std::nullopt, AtLink::writeThrough);
  EXPECT_TRUE(fs::is_symlink(folder_ / "later.json"));
  EXPECT_EQ(readFile(folder_ / "dotfiles" / "later.json"), "made");
}

// Otherwise the link itself is replaced: the file it led to is neither written nor changed in
// mode, whatever it is, and the new file gets the mode asked for.
TEST_F(AtomicFileTest, ALinkInTheTargetsPlaceIsReplacedAndWhatItLedToStays) {
  fs::create_directories(folder_ / "dotfiles");
  const auto theirs = folder_ / "dotfiles" / "notes.txt";
  writeFileAtomically(theirs, "the user's own words\n");
  // Group read sets this mode apart from the 0600 requested below, so a mode change that went
  // through the link would show.
  fs::permissions(theirs, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const struct {
    const char* what;
    fs::path end;
  } rows[] = {
      {"a file of the user's", theirs},
      {"a link to that link", folder_ / "state.json"},
      {"nothing yet", folder_ / "dotfiles" / "missing.json"},
      {"a folder", folder_ / "dotfiles"},
  };
  // The second row holds only this path, so the link may be made after the table, as long as it
  // exists before the loop.
  fs::create_symlink(theirs, folder_ / "state.json");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto link = folder_ / "written.json";
    // Clears the previous row's result, since create_symlink fails on a name already taken.
    fs::remove(link);
    fs::create_symlink(row.end, link);
    writeFileAtomically(link, "{}\n", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(readFile(link), "{}\n");
    EXPECT_EQ(fs::status(link).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFile(theirs), "the user's own words\n");
    EXPECT_EQ(fs::status(theirs).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_FALSE(fs::exists(folder_ / "dotfiles" / "missing.json"));
  }
}

// A link whose end is no regular file is never written through: the rename would put the data
// in the place of a FIFO, socket, folder or device that other programs use.
class AtomicFileLinkEndTest : public AtomicFileTest {
 protected:
  void SetUp() override {
    AtomicFileTest::SetUp();
    fs::create_directories(folder_ / "ends");
  }

  // Links to `end` from the fixture's folder, tries to write through, and expects an error naming
  // both link and end. Afterwards the end must have its old type, the link must remain, and the
  // end's own folder must hold no temporary. For ends/fifo the link is "to-fifo.json".
  void expectRefusedThroughALink(const fs::path& end) {
    const fs::file_type type = fs::symlink_status(end).type();
    const auto link = folder_ / ("to-" + end.filename().string() + ".json");
    fs::create_symlink(end, link);
    try {
      writeFileAtomically(link, "{\"replaced\" : true}\n", std::nullopt, AtLink::writeThrough);
      ADD_FAILURE() << "wrote through a link to " << end;
    } catch (const FileError& error) {
      EXPECT_EQ(std::string(error.what()), "Couldn't write " + link.string() +
                                               ": the link leads to " + end.string() +
                                               ", which is not a regular file");
    }
    EXPECT_EQ(fs::symlink_status(end).type(), type) << end;
    EXPECT_TRUE(fs::is_symlink(link));
    for (const auto& entry : fs::directory_iterator(end.parent_path())) {
      EXPECT_FALSE(isAtomicWriteTemporaryName(entry.path().filename().string())) << entry.path();
    }
  }
};

TEST_F(AtomicFileLinkEndTest, AFifoASocketOrAFolderAtTheLinksEndIsRefused) {
  const auto fifo = folder_ / "ends" / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  expectRefusedThroughALink(fifo);

  const auto socketPath = folder_ / "ends" / "socket";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less leaves room for the terminating zero that strcpy adds; strcpy itself checks no
  // length.
  ASSERT_LT(socketPath.native().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  // Binding is what creates the socket's entry in the folder, so no listen call is needed.
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  expectRefusedThroughALink(socketPath);
  ::close(listener);

  fs::create_directories(folder_ / "ends" / "folder");
  expectRefusedThroughALink(folder_ / "ends" / "folder");
}

TEST_F(AtomicFileLinkEndTest, ADeviceAtTheLinksEndIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  // A node of our own making, the same device as /dev/null.
  const auto device = folder_ / "ends" / "device";
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "this system lets no device node be made here: " << std::strerror(errno);
  }
  expectRefusedThroughALink(device);
  struct stat status {};
  ASSERT_EQ(::stat(device.c_str(), &status), 0);
  // The helper compares only the file type, which another character device would also pass; the
  // device number shows it is still the same one.
  EXPECT_EQ(status.st_rdev, ::makedev(1, 3));
}

TEST(PathComponent, OnlyOnePlainComponentIsAccepted) {
  EXPECT_TRUE(isPlainPathComponent("github"));
  EXPECT_TRUE(isPlainPathComponent("my server.md"));
  // The explicit length of 3 keeps the embedded zero byte; built from the bare literal, the view
  // would end at "a", a plain component.
  for (std::string_view bad : std::initializer_list<std::string_view>{
           "", ".", "..", "a/b", "/abs", std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(isPlainPathComponent(bad)) << bad;
  }
}

}  // namespace
}  // namespace varno
