/*
 * Exercises the router's call log and the shape given to a tool's result. The log tests call
 * logCall against a temporary store and read the file back, checking the line format, what happens
 * when the path is blocked, removed, replaced or moved, and appending from several threads. The
 * last two tests need no store: they pass a fixed time or a parsed result straight to the
 * formatting functions and compare the whole output.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "OpsTestSupport.hpp"
#include "QuorlMCPOps/RouterMiddleware.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"

namespace varno {
namespace {

using testing::readLines;
using testing::readText;

// Takes the log's path from the middleware itself, so the tests read the very file that logCall
// writes; the first test pins where that is.
class CallLogTest : public testing::StoreTest {
 protected:
  std::filesystem::path logFile() const { return RouterMiddleware::routerLogURL(store_); }
};

// Keys in the order they stand in the line.
std::vector<std::string> keysInOrder(const std::string& line) {
  std::vector<std::string> keys;
  // ordered_json keeps keys as parsed; the library's default json type sorts them, which would
  // hide a wrong order.
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(line);
  for (const auto& item : parsed.items()) keys.push_back(item.key());
  return keys;
}

TEST_F(CallLogTest, FirstCallCreatesTheLogWithOneCompactLine) {
  EXPECT_EQ(logFile(), agentHome_ / "logs" / "router.log");
  RouterMiddleware::logCall("fs__read_file", true, std::nullopt, store_);

  const std::string text = readText(logFile());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // Neither the tool name nor the timestamp holds a space, so any space found would come from JSON
  // formatting.
  EXPECT_EQ(text.find(' '), std::string::npos);
  const auto lines = readLines(logFile());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(keysInOrder(lines[0]), (std::vector<std::string>{"ts", "tool", "status"}));
  const auto json = parseJson(lines[0]);
  EXPECT_EQ(json["tool"], "fs__read_file");
  EXPECT_EQ(json["status"], "ok");
  EXPECT_TRUE(std::regex_match(json["ts"].get<std::string>(),
                               std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)")));
}

// An absent and an empty error text both leave the member out, while a given text is written
// whatever the status, as the fourth call shows.
TEST_F(CallLogTest, ErrorMemberOnlyForANonEmptyErrorText) {
  RouterMiddleware::logCall("a__b", false, std::nullopt, store_);
  RouterMiddleware::logCall("a__b", false, std::string(), store_);
  RouterMiddleware::logCall("a__b", false, std::string("MCP Subprocess is not running"), store_);
  RouterMiddleware::logCall("a__b", true, std::string("kept even when ok"), store_);

  const auto lines = readLines(logFile());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(keysInOrder(lines[0]), (std::vector<std::string>{"ts", "tool", "status"}));
  EXPECT_EQ(parseJson(lines[0])["status"], "error");
  EXPECT_EQ(keysInOrder(lines[1]), (std::vector<std::string>{"ts", "tool", "status"}));
  EXPECT_EQ(keysInOrder(lines[2]), (std::vector<std::string>{"ts", "tool", "status", "error"}));
  EXPECT_EQ(parseJson(lines[2])["error"], "MCP Subprocess is not running");
  EXPECT_EQ(parseJson(lines[3])["status"], "ok");
  EXPECT_EQ(parseJson(lines[3])["error"], "kept even when ok");
}

// A raw line break in either text would split the record in two. One line that parses back to the
// same strings shows that the breaks were escaped and nothing was lost.
TEST_F(CallLogTest, NamesWithQuotesBackslashesAndLineBreaksStayOneLine) {
  const std::string tool = "we\"ird\\name\nwith/slash";
  RouterMiddleware::logCall(tool, false, std::string("line\none \"two\""), store_);
  const auto lines = readLines(logFile());
  ASSERT_EQ(lines.size(), 1u);
  const auto json = parseJson(lines[0]);
  EXPECT_EQ(json["tool"], tool);
  EXPECT_EQ(json["error"], "line\none \"two\"");
}

TEST_F(CallLogTest, AppendsToAnExistingLogWithoutReplacingIt) {
  std::filesystem::create_directories(logFile().parent_path());
  { std::ofstream(logFile()) << "{\"earlier\":\"line\"}\n"; }
  RouterMiddleware::logCall("x__y", true, std::nullopt, store_);
  const auto lines = readLines(logFile());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "{\"earlier\":\"line\"}");
  EXPECT_EQ(parseJson(lines[1])["tool"], "x__y");
}

// Covers two ways a line can fail to be written, a blocked folder and a text that cannot be
// encoded; in both, logCall must return without throwing.
TEST_F(CallLogTest, UnwritableLogIsDroppedSilently) {
  // A file where the folder should be: the call goes on and nothing is written anywhere.
  { std::ofstream(agentHome_ / "logs") << "not a folder"; }
  // Set up before the call so that anything it prints to stderr is caught.
  testing::StderrCapture stderrCapture;
  RouterMiddleware::logCall("x__y", true, std::nullopt, store_);
  EXPECT_EQ(readText(agentHome_ / "logs"), "not a folder");
  EXPECT_EQ(stderrCapture.text(), "");

  // A text that is not UTF-8 cannot be written as JSON: no line, rather than a broken one.
  std::filesystem::remove(agentHome_ / "logs");
  // The byte 0xff never occurs in UTF-8. The blocking file is gone by now, so a missing log can
  // only come from the text.
  RouterMiddleware::logCall("bad\xff", true, std::nullopt, store_);
  EXPECT_FALSE(std::filesystem::exists(logFile()));
}

// A FIFO at the log's path has no reader: opening it for writing used to block the call (and
// every later one, waiting on the log's lock) until someone read it. The log is the router's own,
// so the FIFO is replaced by it, never opened.
TEST_F(CallLogTest, AFifoAtTheLogsPathIsReplacedWithoutBlocking) {
  std::filesystem::create_directories(logFile().parent_path());
  ASSERT_EQ(::mkfifo(logFile().c_str(), 0600), 0);
  // Run on another thread so that a block can be noticed. Two calls are made because the second
  // also shows that the first left the log usable.
  auto call = std::async(std::launch::async, [&] {
    RouterMiddleware::logCall("x__y", true, std::nullopt, store_);
    RouterMiddleware::logCall("x__z", true, std::nullopt, store_);
  });
  // A hang guard, not a speed goal: past it a reader is opened so a blocked call comes back.
  if (call.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // O_NONBLOCK lets a FIFO be opened for reading without waiting for a writer, and the open
    // reader in turn releases a writer stuck in its own open. Without this the test would hang,
    // since the future from std::async waits for its task when destroyed.
    const int reader = ::open(logFile().c_str(), O_RDONLY | O_NONBLOCK);
    // The reader stays open until the calls are done; closing it sooner could leave them writing
    // to a FIFO without a reader.
    call.wait();
    ::close(reader);
    FAIL() << "logging a call blocked on the FIFO";
  }
  // symlink_status does not follow links, so a link to a regular file would not pass here.
  ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(logFile())));
  const std::string log = readText(logFile());
  EXPECT_NE(log.find("x__y"), std::string::npos);
  EXPECT_NE(log.find("x__z"), std::string::npos);
}

// The log stays open between calls, yet a log that was removed, replaced or moved away is
// written anew at its path, never into the file that is gone.
TEST_F(CallLogTest, TheLogSurvivesBeingRemovedReplacedOrMoved) {
  // Leaves the log open, so each step below changes the path under a log already in use. A
  // descriptor kept open goes on pointing at the old file after a removal or a rename, and a line
  // written there would not show up at the path.
  RouterMiddleware::logCall("a__first", true, std::nullopt, store_);
  std::filesystem::remove(logFile());
  RouterMiddleware::logCall("a__after_removal", true, std::nullopt, store_);
  ASSERT_EQ(readLines(logFile()).size(), 1u);
  EXPECT_EQ(parseJson(readLines(logFile())[0])["tool"], "a__after_removal");

  // Puts another file at the same path. Its line must survive, so the next call has to append to
  // the new file, not truncate it.
  writeFileAtomically(logFile(), "{\"rotated\":true}\n");
  RouterMiddleware::logCall("a__after_replacement", true, std::nullopt, store_);
  auto lines = readLines(logFile());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "{\"rotated\":true}");
  EXPECT_EQ(parseJson(lines[1])["tool"], "a__after_replacement");

  std::filesystem::rename(logFile(), logFile().string() + ".1");
  RouterMiddleware::logCall("a__after_move", true, std::nullopt, store_);
  lines = readLines(logFile());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(parseJson(lines[0])["tool"], "a__after_move");
  // The moved file keeps its two lines, the rotated one and the one after the replacement; a third
  // would mean the last call followed the old file.
  EXPECT_EQ(readLines(logFile().string() + ".1").size(), 2u);

  // Here the folder goes too, so the next call must make it again before the log.
  std::filesystem::remove_all(logFile().parent_path());
  RouterMiddleware::logCall("a__after_folder_removal", true, std::nullopt, store_);
  EXPECT_EQ(readLines(logFile()).size(), 1u);
}

// Eight threads of 50 calls must give exactly 400 lines. The count catches lost or additional
// lines, and parsing each one catches pieces of two records mixed within a line.
TEST_F(CallLogTest, ConcurrentWritersNeverSplitALine) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 50;
  const std::string padding(2000, 'p');  // long lines make torn writes visible
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // The padding goes in as the error text, which is written for ok calls too, so every line
        // is long.
        RouterMiddleware::logCall("s__t" + std::to_string(t), i % 2 == 0, padding, store_);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto lines = readLines(logFile());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kPerThread));
  for (const auto& line : lines) EXPECT_NO_THROW((void)parseJson(line)) << line.substr(0, 80);
}

TEST(CallLogLine, TimestampIsUtcWithMilliseconds) {
  using namespace std::chrono;
  // The last three digits, 345, are the milliseconds after the dot; the epoch case below shows
  // that zero is still padded to three digits.
  const system_clock::time_point time{milliseconds(1777887012345)};
  EXPECT_EQ(RouterMiddleware::timestamp(time), "2026-05-04T09:30:12.345Z");
  EXPECT_EQ(RouterMiddleware::timestamp(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
  // Passing the time in lets the whole line be compared: the slash is escaped as "\/" and the
  // closing line break belongs to the returned text.
  EXPECT_EQ(*RouterMiddleware::callLogLine("a/b", true, std::nullopt, time),
            "{\"ts\":\"2026-05-04T09:30:12.345Z\",\"tool\":\"a\\/b\",\"status\":\"ok\"}\n");
}

// Only content and isError come through: structuredContent and _meta are dropped, and a result
// that does not mention isError gets false, the same as one that says so itself.
TEST(ToolCallResult, KeepsContentAndAlwaysSaysIsError) {
  const auto plain = MCPCallToolResult::fromJson(parseJson(
      R"({"content":[{"type":"text","text":"hi"}],"structuredContent":{"x":1},"_meta":{}})"));
  const auto shaped = RouterMiddleware::toolCallResult(plain);
  EXPECT_TRUE(strictlyEqual(
      shaped, parseJson(R"({"content":[{"type":"text","text":"hi"}],"isError":false})")));

  const auto failed = MCPCallToolResult::fromJson(parseJson(R"({"content":[],"isError":true})"));
  EXPECT_TRUE(strictlyEqual(RouterMiddleware::toolCallResult(failed),
                            parseJson(R"({"content":[],"isError":true})")));
  const auto saidFalse =
      MCPCallToolResult::fromJson(parseJson(R"({"content":[],"isError":false})"));
  EXPECT_EQ(RouterMiddleware::toolCallResult(saidFalse)["isError"], false);
}

}  // namespace
}  // namespace varno
