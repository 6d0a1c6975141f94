#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QuorlMCP/Stdio/StdioRequestThreads.hpp"
#include "QuorlMCP/Stdio/StdioResponseWriter.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "VarnoTestSupport/ProcessChecks.hpp"
#include "VarnoTestSupport/StderrCapture.hpp"

namespace varno {
namespace {

using namespace std::chrono_literals;

// Stands for the server state a request holds; letting go of it takes a while.
struct SlowToRelease {
  std::atomic<bool>& released;
  ~SlowToRelease() {
    std::this_thread::sleep_for(200ms);
    released = true;
  }
};

TEST(StdioRequestThreads, CountsWorkUntilItEndsAndHasLetGoOfWhatItHeld) {
  StdioRequestThreads threads;
  EXPECT_TRUE(threads.waitUntilIdle(0ms));

  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  std::atomic<bool> released = false;
  auto held = std::make_shared<SlowToRelease>(released);
  threads.start([held = std::move(held), started] { started.wait(); });
  threads.start([] { throw std::runtime_error("a handler's own failure"); });

  EXPECT_FALSE(threads.waitUntilIdle(50ms));
  EXPECT_GE(threads.running(), 1u);
  go.set_value();
  ASSERT_TRUE(threads.waitUntilIdle(20s));
  EXPECT_EQ(threads.running(), 0u);
  // Once nothing counts as running, nothing a request held may still be on its way out.
  EXPECT_TRUE(released);
}

TEST(StdioRequestThreads, NoRequestWaitsForAnotherOnesThreadAndFinishedThreadsAreReused) {
  StdioRequestThreads threads;
  // Every request blocks until all of them have started: a bounded set of threads would hang.
  // Kernel thread ids, unlike std::thread ids, are not handed out again soon after a thread ends.
  constexpr std::size_t kRequests = 12;
  std::mutex mutex;
  std::condition_variable allStarted;
  std::set<pid_t> workers;
  for (std::size_t index = 0; index < kRequests; ++index) {
    threads.start([&] {
      std::unique_lock lock(mutex);
      workers.insert(::gettid());
      if (workers.size() == kRequests) allStarted.notify_all();
      allStarted.wait_for(lock, 20s, [&] { return workers.size() == kRequests; });
    });
  }
  ASSERT_TRUE(threads.waitUntilIdle(30s));
  ASSERT_EQ(workers.size(), kRequests);

  // Later requests, one after another, are taken by the threads that are already there (a
  // thread that has reported its work done parks a moment later, hence the one allowed miss).
  int newThreads = 0;
  for (int index = 0; index < 5; ++index) {
    pid_t worker = 0;
    threads.start([&] { worker = ::gettid(); });
    ASSERT_TRUE(threads.waitUntilIdle(20s));
    if (!workers.contains(worker)) ++newThreads;
  }
  EXPECT_LE(newThreads, 1);
}

class StdioResponseWriterTest : public ::testing::Test {
 protected:
  StdioResponseWriterTest() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    readEnd_.reset(fds[0]);
    writeEnd_.reset(fds[1]);
  }

  // What the writer wrote, once its end is closed.
  std::string written() {
    writeEnd_.reset();
    return testing::readAll(readEnd_);
  }

  UniqueFd readEnd_;
  UniqueFd writeEnd_;
};

// An answer that cannot be encoded still answers its id, with an error that says why; a
// notification that cannot be encoded is logged, not sent.
TEST_F(StdioResponseWriterTest, WritesOneCompactLineEachAndAnswersWhatCannotBeEncodedWithAnError) {
  StdioResponseWriter out(writeEnd_.get());
  const std::string errors = testing::captureStderr([&] {
    out.sendResult(JSONRPCID(1), AnyCodable{{"a", "b/c"}});
    out.sendError(JSONRPCID("x"), -32601, "Method not found: nope");
    out.sendResult(JSONRPCID(2), AnyCodable{{"n", std::numeric_limits<double>::quiet_NaN()}});
    out.sendResult(JSONRPCID(3), AnyCodable{{"text", std::string("caf\xe9")}});
    out.sendError(JSONRPCID(4), -32000, std::string("no \xff"));
    out.sendNotification("notifications/message", AnyCodable{{"data", std::string("\xff")}});
    out.sendNotification("notifications/tools/list_changed");
  });

  const std::string text = written();
  std::vector<AnyCodable> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(parseJson(text.substr(start, end - start)));
  }
  ASSERT_EQ(lines.size(), 6u) << text;
  EXPECT_EQ(lines[0]["id"], 1);
  EXPECT_EQ(lines[0]["result"]["a"], "b/c");
  EXPECT_NE(text.find(R"("b\/c")"), std::string::npos) << "slashes are escaped on the wire";
  EXPECT_EQ(lines[1]["id"], "x");
  EXPECT_EQ(lines[1]["error"]["code"], -32601);
  EXPECT_EQ(lines[1]["error"]["message"], "Method not found: nope");
  const std::pair<int, const char*> failed[] = {{2, "Invalid number in JSON: not finite"},
                                                {3, "Invalid text in JSON: not valid UTF-8"},
                                                {4, "Invalid text in JSON: not valid UTF-8"}};
  for (std::size_t i = 0; i < std::size(failed); ++i) {
    const AnyCodable& line = lines[2 + i];
    EXPECT_EQ(line["id"], failed[i].first);
    EXPECT_FALSE(line.contains("result"));
    EXPECT_EQ(line["error"]["code"], -32603);
    EXPECT_EQ(line["error"]["message"],
              StdioResponseWriter::answerNotEncodedText(failed[i].second));
  }
  EXPECT_EQ(lines[5]["method"], "notifications/tools/list_changed");
  EXPECT_FALSE(lines[5].contains("id"));
  EXPECT_NE(errors.find("[MCP] A notifications/message notification could not be encoded"),
            std::string::npos)
      << errors;
}

TEST_F(StdioResponseWriterTest, LinesFromManyThreadsNeverInterleave) {
  StdioResponseWriter out(writeEnd_.get());
  std::string text;
  std::thread reader([&] { text = testing::readAll(readEnd_); });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&out, t] {
      for (int i = 0; i < 20; ++i) {
        out.sendResult(JSONRPCID(t * 100 + i), AnyCodable{{"text", std::string(100000, 'a' + t)}});
      }
    });
  }
  for (auto& writer : writers) writer.join();
  writeEnd_.reset();
  reader.join();

  std::size_t count = 0;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const AnyCodable line = parseJson(text.substr(start, end - start));
    const std::int64_t id = line["id"].get<std::int64_t>();
    EXPECT_EQ(line["result"]["text"], std::string(100000, 'a' + id / 100));
    ++count;
  }
  EXPECT_EQ(count, 80u);
}

}  // namespace
}  // namespace varno
