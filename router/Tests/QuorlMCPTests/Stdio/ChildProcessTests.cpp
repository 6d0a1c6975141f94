#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "QuorlMCP/Stdio/ChildProcess.hpp"
#include "VarnoTestSupport/Eventually.hpp"
#include "VarnoTestSupport/ProcessChecks.hpp"

namespace varno {
namespace {

using testing::eventually;
using testing::processEnded;
using testing::processReaped;
using testing::readAll;
using namespace std::chrono_literals;

ChildProcess::Options shell(const std::string& script) {
  ChildProcess::Options options;
  options.executable = "/bin/sh";
  options.arguments = {"-c", script};
  options.standardInput = ChildProcess::Stdio::null;
  return options;
}

std::string outputOf(ChildProcess::Options options) {
  ChildProcess child = ChildProcess::spawn(options);
  std::string out = readAll(child.takeStandardOutput());
  child.wait();
  return out;
}

// Sets a disposition past the C library, which refuses the real-time signals it keeps for itself.
struct KernelSignalAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  std::uint64_t mask;
};

KernelSignalAction exchangeWithTheKernel(int signalNumber, KernelSignalAction action) {
  KernelSignalAction previous{};
  ::syscall(SYS_rt_sigaction, signalNumber, &action, &previous, sizeof action.mask);
  return previous;
}

TEST(ChildProcess, ChildrenStartWithNoBlockedOrIgnoredSignals) {
  // This process ignores SIGPIPE and signal 32 (as some launchers leave it) and this thread
  // blocks SIGUSR1; none of it may reach the child.
  const auto pipeDisposition = ::signal(SIGPIPE, SIG_IGN);
  const KernelSignalAction inherited = exchangeWithTheKernel(32, {SIG_IGN, 0, nullptr, 0});
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
  ChildProcess::Options options;
  options.executable = "/bin/cat";
  options.arguments = {"/proc/self/status"};
  const std::string status = outputOf(options);
  ::pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
  exchangeWithTheKernel(32, inherited);
  ::signal(SIGPIPE, pipeDisposition);  // the suite's later tests share this process
  EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << status;
  EXPECT_NE(status.find("SigIgn:\t0000000000000000\n"), std::string::npos) << status;
}

TEST(ChildProcess, ChildrenSeeOnlyTheirStandardStreams) {
  const int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(::dup2(leaky, 77), 0);
  ::close(leaky);
  EXPECT_EQ(outputOf(shell("[ -e /proc/self/fd/77 ] && echo open || echo closed")), "closed\n");
  ::close(77);
}

TEST(ChildProcess, EnvironmentAndWorkingDirectoryAreTheGivenOnes) {
  ChildProcess::Options options = shell("echo \"$ONLY:$HOME\"; pwd");
  options.environment = std::vector<std::string>{"ONLY=this"};
  options.workingDirectory = "/tmp";
  EXPECT_EQ(outputOf(options), "this:\n/tmp\n");
}

TEST(ChildProcess, WhatCannotStartIsReportedWithTheSystemError) {
  ChildProcess::Options missing;
  missing.executable = "/nonexistent/program";
  try {
    ChildProcess::spawn(missing);
    ADD_FAILURE() << "spawned";
  } catch (const ChildProcessSpawnError& error) {
    EXPECT_EQ(error.code().value(), ENOENT);
  }
  ChildProcess::Options badFolder = shell("true");
  badFolder.workingDirectory = "/nonexistent/folder";
  try {
    ChildProcess::spawn(badFolder);
    ADD_FAILURE() << "spawned";
  } catch (const ChildProcessSpawnError& error) {
    EXPECT_EQ(error.code().value(), ENOENT);
    EXPECT_NE(std::string(error.what()).find("/nonexistent/folder"), std::string::npos);
  }
}

TEST(ChildProcess, WaitReportsTheExitStatusOrTheSignal) {
  ChildProcess exited = ChildProcess::spawn(shell("exit 7"));
  EXPECT_EQ(exited.wait(), (ChildProcess::Termination{false, 7}));
  EXPECT_FALSE(exited.isRunning());
  EXPECT_TRUE(processReaped(exited.pid()));

  ChildProcess killed = ChildProcess::spawn(shell("kill -TERM $$; sleep 5"));
  EXPECT_EQ(killed.wait(), (ChildProcess::Termination{true, SIGTERM}));
  EXPECT_EQ(killed.termination(), (ChildProcess::Termination{true, SIGTERM}));
}

TEST(ChildProcess, AChildOutlivesTheThreadThatStartedIt) {
  // The parent-death signal follows the thread that forked; a child started from a short-lived
  // request thread must not die with it.
  ChildProcess child;
  std::thread([&] { child = ChildProcess::spawn(shell("exec sleep 30")); }).join();
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(child.isRunning());
  child.stop();
}

// What a process started goes when it dies, however it dies: its child by the parent-death
// signal, and what that child started by the reaper of the child's group.
TEST(ChildProcess, AChildAndItsGroupDieWithTheirParent) {
  for (const char* verb : {"spawn-orphan", "spawn-orphan-job"}) {
    SCOPED_TRACE(verb);
    ChildProcess::Options options;
    options.executable = VARNO_FAKE_STDIO_CHILD;
    options.arguments = {verb};
    ChildProcess parent = ChildProcess::spawn(options);
    const std::string output = readAll(parent.takeStandardOutput());
    parent.wait();
    const pid_t left = std::stoi(output);
    EXPECT_TRUE(eventually([&] { return processEnded(left); }));
  }
}

TEST(ChildProcess, StopEscalatesToSigkillAndReapsWithoutMakingTheCallerWait) {
  ChildProcess::Options options;
  options.executable = VARNO_FAKE_STDIO_CHILD;
  options.arguments = {"ignore-term", "out:ready\\n", "hang"};
  ChildProcess child = ChildProcess::spawn(options);
  UniqueFd out = child.takeStandardOutput();
  char c;
  ASSERT_EQ(::read(out.get(), &c, 1), 1);  // the trap is in place
  const pid_t pid = child.pid();
  const auto started = std::chrono::steady_clock::now();
  child.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_FALSE(child);
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(processEnded(pid));  // SIGTERM is ignored; SIGKILL comes after 2 s
  EXPECT_TRUE(eventually([&] { return processReaped(pid); }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1900ms);
}

TEST(ChildProcess, StoppingAChildStopsWhatItStarted) {
  // One grandchild ends with the SIGTERM to the group; one that ignores it goes once its
  // parent has ended.
  ChildProcess child =
      ChildProcess::spawn(shell("sleep 60 & echo $!; (trap '' TERM; sleep 60) & echo $!; wait"));
  UniqueFd out = child.takeStandardOutput();
  std::string text;
  char c;
  while (std::count(text.begin(), text.end(), '\n') < 2 && ::read(out.get(), &c, 1) == 1) {
    text += c;
  }
  const pid_t first = std::stoi(text);
  const pid_t second = std::stoi(text.substr(text.find('\n') + 1));
  child.stop();
  EXPECT_TRUE(eventually([&] { return processEnded(first); }));
  EXPECT_TRUE(eventually([&] { return processEnded(second); }));
}

TEST(ChildProcess, DestroyingTheHandleStopsAndReapsTheChild) {
  pid_t pid;
  {
    ChildProcess child = ChildProcess::spawn(shell("exec sleep 60"));
    pid = child.pid();
  }
  EXPECT_TRUE(eventually([&] { return processReaped(pid); }));
}

}  // namespace
}  // namespace varno
