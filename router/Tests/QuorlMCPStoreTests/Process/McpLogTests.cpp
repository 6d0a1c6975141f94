#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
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
  // A line break inside the text is shown, never started: one text is one line.
  EXPECT_EQ(captureStderr([] { mcpLog("ends\n"); }), "ends\\u000A\n");
}

// Nothing a text holds can forge a line, steer a terminal or turn the text around it.
TEST(McpLog, ControlCharactersAndOverridesAreShownEscaped) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"a\nb", "a\\u000Ab"},
      {"a\r[Router] forged", "a\\u000D[Router] forged"},
      {"\x1b[31mred\x1b[0m", "\\u001B[31mred\\u001B[0m"},
      {"csi \xc2\x9b"
       "2J",
       "csi \\u009B2J"},
      {"\xe2\x80\xae"
       "exe.txt",
       "\\u202Eexe.txt"},
      {"\xe2\x81\xa6isolate\xe2\x81\xa9", "\\u2066isolate\\u2069"},
      {"tab\there", "tab\\u0009here"},
      {"bad \xff byte", "bad \\xFF byte"},
      {"caf\xc3\xa9 \xe2\x80\x94 ok", "caf\xc3\xa9 \xe2\x80\x94 ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logLineText(c.text), c.shown) << c.text;
    EXPECT_EQ(captureStderr([&] { mcpLog(c.text); }), c.shown + "\n") << c.text;
  }
}

// A text longer than a line holds is cut by the excerpt rule, so no line can outgrow the queue.
TEST(McpLog, ALongTextIsCutToAnExcerpt) {
  const std::string text(3 * 1024 * 1024, 'x');
  const std::string shown = logLineText(text);
  EXPECT_EQ(shown, std::string(kMcpLogLineBytes, 'x') + "\u2026 (3145728 bytes)");
  EXPECT_EQ(captureStderr([&] { mcpLog(text); }), shown + "\n");
}

// Standard error a pipe that is read, as agent clients run programs: a text larger than the
// whole queue is written, not held back for room that never comes.
TEST(McpLog, ATextLargerThanTheQueueNeverWaitsOnAPipeThatIsRead) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(fds[1], STDERR_FILENO);
  ::close(fds[1]);
  std::string read;
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t count; (count = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
      read.append(buffer, static_cast<std::size_t>(count));
    }
  });
  mcpLog(std::string(2 * kMcpLogQueueBytes, 'y'));
  mcpLog("[Test] after");
  EXPECT_TRUE(mcpLogFlush(std::chrono::seconds(30)));
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  reader.join();
  ::close(fds[0]);
  EXPECT_NE(read.find("yyy\u2026 (2097152 bytes)\n[Test] after\n"), std::string::npos);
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
