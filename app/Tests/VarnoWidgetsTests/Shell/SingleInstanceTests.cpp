#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "Views/Shell/SingleInstance.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace varno {
namespace {

class SingleInstanceTest : public testing::TemporaryHomeTest {
 protected:
  fs::path folder_ = home_ / ".local/share/Varno";
};

TEST_F(SingleInstanceTest, TheFirstStartHoldsTheLockAndASecondFindsItHeld) {
  SingleInstance first(folder_);
  ASSERT_EQ(first.acquire(), SingleInstance::Outcome::acquired);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(first.lockFile())));
  SingleInstance second(folder_);
  EXPECT_EQ(second.acquire(), SingleInstance::Outcome::anotherRuns);
  EXPECT_TRUE(second.problem().empty());
}

// Whatever stands where the lock file goes that is not a regular file of the user's is refused
// with a message, and nothing is made or changed where a link leads.
TEST_F(SingleInstanceTest, ALockThatIsNoRegularFileOfTheUsersIsRefusedWithAMessage) {
  const fs::path lock = folder_ / "instance.lock";
  const fs::path elsewhere = root_ / "elsewhere";
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* says;
  };
  const std::vector<Case> cases{
      {"a dangling link", [&] { fs::create_symlink(elsewhere, lock); }, "is not a regular file"},
      {"a link to a file",
       [&] {
         writeFileAtomically(elsewhere, "kept");
         fs::create_symlink(elsewhere, lock);
       },
       "is not a regular file"},
      {"a folder", [&] { fs::create_directories(lock); }, "is not a regular file"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, "is not a regular file"},
      {"another user's file",
       [&] {
         writeFileAtomically(lock, "");
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
         }
       },
       "belongs to another user"},
      {"a folder that is a file",
       [&] {
         fs::remove_all(folder_);
         writeFileAtomically(folder_, "not a folder");
       },
       "couldn't open"},
  };
  for (const auto& testCase : cases) {
    // Only root can give a file to another user.
    if (std::string(testCase.says) == "belongs to another user" && ::geteuid() != 0) continue;
    fs::remove_all(folder_);
    fs::remove_all(elsewhere);
    fs::create_directories(folder_);
    testCase.plant();

    SingleInstance instance(folder_);
    EXPECT_EQ(instance.acquire(), SingleInstance::Outcome::refused) << testCase.name;
    EXPECT_THAT(instance.problem(), HasSubstr(testCase.says)) << testCase.name;
    EXPECT_THAT(instance.problem(), HasSubstr("\u201C" + lock.string() + "\u201D"))
        << testCase.name;
    if (std::string(testCase.name) == "a dangling link") {
      EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere))) << "made where the link leads";
    }
    if (std::string(testCase.name) == "a link to a file") {
      EXPECT_EQ(readFile(elsewhere), "kept");
    }
  }
}

}  // namespace
}  // namespace varno
