/*
 * Checks that a file's modification time tells the application's own writes from those of other
 * processes. The fixture brackets an atomic write with willWrite and didWrite, and the tests then
 * move the date by hand and ask isSelfCaused. The order matters: willWrite drops the recorded
 * date, and didWrite records the one on disk after the write, so a date set later no longer
 * matches.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/SelfWriteGuard.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

class SelfWriteGuardTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    file_ = home_ / "router_config.json";
    // The date is moved after didWrite has recorded the real one, so each test starts with a file
    // whose date does not match its entry.
    setModificationTime(writeOwn("{}"), 1700000000, 500);
  }

  // Writes like the application: bracketed by the guard.
  const fs::path& writeOwn(const std::string& content) {
    guard_.willWrite(file_);
    writeFileAtomically(file_, content);
    guard_.didWrite(file_);
    return file_;
  }

  // A failed ASSERT here ends only this helper, not the test that called it.
  static void setModificationTime(const fs::path& path, time_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  SelfWriteGuard guard_;
  fs::path file_;
};

TEST_F(SelfWriteGuardTest, OwnWriteStaysSelfCausedUntilTheDateChanges) {
  writeOwn("{\"a\":1}");
  EXPECT_TRUE(guard_.isSelfCaused(file_));
  EXPECT_TRUE(guard_.isSelfCaused(file_)) << "a match does not consume the entry";
}

TEST_F(SelfWriteGuardTest, DatesAreComparedExactly) {
  writeOwn("{\"a\":1}");
  setModificationTime(file_, 1700000100, 0);
  // Records the date set by hand, without a new write, so the exact value to compare with is
  // known: 1700000100 s and 0 ns.
  guard_.didWrite(file_);
  ASSERT_TRUE(guard_.isSelfCaused(file_));

  // Another process rewrites the file; one nanosecond apart is already an outside change.
  setModificationTime(file_, 1700000100, 1);
  EXPECT_FALSE(guard_.isSelfCaused(file_));
  // Even a date earlier than the recorded one.
  setModificationTime(file_, 1700000099, 999999999);
  EXPECT_FALSE(guard_.isSelfCaused(file_));
  setModificationTime(file_, 1700000100, 0);
  EXPECT_TRUE(guard_.isSelfCaused(file_)) << "the recorded date itself matches again";
}

TEST_F(SelfWriteGuardTest, UnknownMissingAndForgottenFilesAreNotSelfCaused) {
  EXPECT_FALSE(guard_.isSelfCaused(home_ / "never-written.json"));

  const auto missing = home_ / "missing.json";
  guard_.didWrite(missing);
  writeFileAtomically(missing, "{}");
  EXPECT_FALSE(guard_.isSelfCaused(missing)) << "didWrite of a missing file leaves no entry";

  writeOwn("{}");
  // No write follows, so the file and its date are unchanged and only the dropped entry can make
  // the answer false.
  guard_.willWrite(file_);
  EXPECT_FALSE(guard_.isSelfCaused(file_)) << "willWrite forgets the recorded date";

  writeOwn("{}");
  fs::remove(file_);
  EXPECT_FALSE(guard_.isSelfCaused(file_)) << "a file that is gone";
}

TEST_F(SelfWriteGuardTest, KeysArePlainPaths) {
  writeOwn("{}");
  EXPECT_TRUE(guard_.isSelfCaused(fs::path(file_.string())));
  EXPECT_EQ(&SelfWriteGuard::shared(), &SelfWriteGuard::shared());
}

}  // namespace
}  // namespace varno
