#include <gtest/gtest.h>

#include <chrono>

#include "Managers/Wiring/LoginShell.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno {
namespace {

// The real login shell, with start-up files in a temporary home.
class LoginShellTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    if (!std::filesystem::exists("/bin/zsh")) GTEST_SKIP() << "no /bin/zsh";
    environment_.unset("ZDOTDIR");
  }
  void profile(const std::string& text) { writeFileAtomically(home_ / ".zprofile", text); }
};

TEST_F(LoginShellTest, ThePathComesFromTheUsersStartUpFiles) {
  // A start-up file that waits for input gets end of input at once instead of stalling.
  profile("read -r answer\nexport PATH=/varno/test/bin:/usr/bin\n");
  EXPECT_EQ(LoginShell::run("echo $PATH"), "/varno/test/bin:/usr/bin");
  EXPECT_EQ(LoginShell::run("printf '  \\n\\303\\n  '"), "\uFFFD") << "decoded and trimmed";
}

TEST_F(LoginShellTest, FailuresGiveNothing) {
  EXPECT_EQ(LoginShell::run("exit 1"), std::nullopt);
  EXPECT_EQ(LoginShell::run("echo out; exit 3"), std::nullopt);
  EXPECT_EQ(LoginShell::run("printf '\\n \\n'"), std::nullopt);
  EXPECT_EQ(LoginShell::run("echo x", std::chrono::seconds(5), home_ / "no-such-shell"),
            std::nullopt);
}

TEST_F(LoginShellTest, AShellPastItsTimeIsStoppedWithWhatItStarted) {
  profile("sleep 60 &\nsleep 60\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LoginShell::run("echo $PATH", std::chrono::milliseconds(300)), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

  // A background child that keeps the output open holds the shell past its time too.
  profile("");
  EXPECT_EQ(LoginShell::run("sleep 60 & echo $PATH", std::chrono::milliseconds(300)), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
}  // namespace varno
