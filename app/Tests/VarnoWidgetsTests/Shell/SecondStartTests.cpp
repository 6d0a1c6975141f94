/*
 * Starts the real program in a child process, waits until its vault socket accepts a connection,
 * then runs the program again to completion over the same home folder. The second run must exit
 * with status 0 while the first keeps running and its socket still answers. Both runs get the same
 * environment, so they meet at the same socket path. Threads empty the first run's pipes
 * throughout, and teardown kills that process before joining them.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "QuorlMCPStore/Files/FdIO.hpp"
#include "VarnoTestSupport/Eventually.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestProgram.hpp"
#include "VarnoTestSupport/UnixSocketClient.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// The built Varno started twice over one temporary home, past onboarding with the vault on, on
// the offscreen platform and without a session bus (the keyring stays out of reach).
class VarnoSecondStartTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    fs::create_directories(home_ / ".config" / "Varno");
    std::ofstream(home_ / ".config" / "Varno" / "defaults.json")
        << R"({"VarnoDidOnboardV1": true})";
    environment_ = temporaryHome_.programEnvironment();
    environment_["AGENT_HOME"] = std::nullopt;
    environment_["DISPLAY"] = std::nullopt;
    environment_["WAYLAND_DISPLAY"] = std::nullopt;
    environment_["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
    environment_["QT_QPA_PLATFORM"] = "offscreen";
    environment_["XDG_CONFIG_HOME"] = (home_ / ".config").string();
    environment_["XDG_DATA_HOME"] = (home_ / ".local" / "share").string();
    environment_["XDG_CACHE_HOME"] = (home_ / ".cache").string();
    // A leak report at exit would change the exit status, which the test expects to be 0 for the
    // second run.
    environment_["ASAN_OPTIONS"] = "detect_leaks=0";
    for (const char* name :
         {"VARNO_REGISTRY_SERVERS_URL", "VARNO_FEATURED_URL", "VARNO_FAVICON_BASE_URL",
          "VARNO_CODE_HOST_WEB_ROOT", "VARNO_SKILLS_SEARCH_BASE_URL",
          "VARNO_CODE_HOST_API_BASE_URL", "VARNO_CODE_HOST_RAW_BASE_URL"}) {
      environment_[name] = "http://127.0.0.1:9/";
    }
  }

  void TearDown() override {
    // The check matters: while first_ is still -1, kill would signal every process this user may
    // signal.
    if (first_ > 0) {
      ::kill(first_, SIGKILL);
      ::waitpid(first_, nullptr, 0);
    }
    // Joined after the kill, because the readers finish once the process's ends of the pipes
    // close. A thread left joinable would end the test program when the vector is destroyed.
    for (auto& drain : drains_) drain.join();
  }

  // Reads what the first start writes, so a full pipe never stops it.
  void drain(const UniqueFd& fd) {
    // Captures the descriptor's number, not its owner, so output_ and errors_ must stay open until
    // TearDown has joined the threads.
    drains_.emplace_back([fd = fd.get()] {
      std::string ignored;
      readAll(fd, ignored);
    });
  }

  // With WNOHANG, waitpid gives 0 for a child that is still running. Once it has exited the call
  // returns its pid and reaps it, so the answer is false.
  bool firstRuns() const { return first_ > 0 && ::waitpid(first_, nullptr, WNOHANG) == 0; }

  testing::EnvironmentChanges environment_;
  pid_t first_ = -1;
  UniqueFd input_, output_, errors_;
  std::vector<std::thread> drains_;
};

TEST_F(VarnoSecondStartTest, HandsOverToTheFirstWhoseVaultSocketStaysAnswering) {
  const fs::path program = fs::path(VARNO_BIN_DIR) / "Varno";
  const fs::path socket = home_ / ".agent" / "vault-broker.sock";
  first_ = testing::spawnWithPipes(program, {}, environment_, input_, output_, errors_);
  drain(output_);
  drain(errors_);
  ASSERT_TRUE(testing::eventually([&] { return static_cast<bool>(testing::connectTo(socket)); },
                                  std::chrono::seconds(120)))
      << "the first start's vault never answered";

  const auto second =
      testing::runToCompletion(program, {}, environment_, {}, std::chrono::seconds(60));
  EXPECT_EQ(second.status, 0) << second.errors;
  EXPECT_TRUE(firstRuns());
  EXPECT_TRUE(fs::exists(fs::symlink_status(socket)));
  // The file's presence alone proves little, since a socket file can outlive its listener; only a
  // connection shows that the first run still serves it.
  EXPECT_TRUE(testing::connectTo(socket)) << "the first start no longer answers";
}

}  // namespace
}  // namespace varno
