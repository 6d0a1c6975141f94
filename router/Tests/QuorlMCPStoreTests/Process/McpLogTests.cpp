#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "QuorlMCPStore/Process/McpLog.hpp"
#include "VarnoTestSupport/StderrCapture.hpp"

namespace varno {
namespace {

using testing::captureStderr;

TEST(McpLog, WritesTheTextAndOneLineFeed) {
  EXPECT_EQ(captureStderr([] { mcpLog("[Test] 16 chars.."); }), "[Test] 16 chars..\n");
  EXPECT_EQ(captureStderr([] { mcpLog("ends\n"); }), "ends\n\n");
}

TEST(McpLog, ConcurrentLinesNeverInterleave) {
  const std::string output = captureStderr([] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < 200; ++i) mcpLog(std::string(10000, char('a' + t)));
      });
    }
    for (auto& thread : threads) thread.join();
  });
  std::size_t lines = 0;
  for (std::size_t start = 0; start < output.size();) {
    const std::size_t end = output.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = output.substr(start, end - start);
    ASSERT_EQ(line, std::string(10000, line[0]));
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 800u);
}

TEST(McpLog, AClosedStandardErrorIsSurvived) {
  const int saved = ::dup(STDERR_FILENO);
  ::close(STDERR_FILENO);
  mcpLog("[Test] nobody reads this");
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  SUCCEED();
}

}  // namespace
}  // namespace varno
