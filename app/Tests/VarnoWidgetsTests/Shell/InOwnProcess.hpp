#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "VarnoTestSupport/TemporaryFolder.hpp"

namespace varno::testing {

// Runs a test's body in a process of its own: the application's shared managers are made once
// per process, over the home of that moment. GoogleTest's "threadsafe" death-test style starts
// the program again for it, and the body ends that process with whether its expectations held.
inline void inOwnProcess(const std::function<void()>& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        // Not exit(): the shared managers and their threads live until the process ends, and
        // only this process's outcome counts here. The folders it made go with it.
        TemporaryFolder::removeEveryStandingFolder();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace varno::testing
