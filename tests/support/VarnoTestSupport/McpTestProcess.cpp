/*
 * Starts a program with its standard streams on pipes and exchanges JSON-RPC lines with it. One
 * reader thread splits standard output into lines_, from which the waiting methods take messages,
 * and into allLines_, which keeps them; another gathers standard error. mutex_ guards what the
 * readers share with the test, and changed_ is notified when data arrives, so each wait can look
 * again. input_, nextId_ and exitStatus_ are used without the lock, so sending, closing the input
 * and waiting for the exit belong on one thread.
 */
#include "VarnoTestSupport/McpTestProcess.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "VarnoTestSupport/TestProgram.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace varno::testing {
namespace {

// A line that is not JSON becomes null, which is not an object, so the searches pass over it and
// leave it queued instead of throwing.
AnyCodable parseOrNull(const std::string& line) {
  try {
    return parseJson(line);
  } catch (const JsonParseError&) {
    return nullptr;
  }
}

}  // namespace

McpTestProcess::McpTestProcess(const std::filesystem::path& program,
                               const EnvironmentChanges& environment,
                               const std::vector<std::string>& arguments) {
  pid_ = spawnWithPipes(program, arguments, environment, input_, output_, errors_);
  // The readers start last, because they read from the descriptors set up by the spawn.
  outputReader_ = std::thread([this] { readOutput(); });
  errorReader_ = std::thread([this] { readErrors(); });
}

McpTestProcess::~McpTestProcess() {
  // Held readers have to be let go first: a program blocked on a full pipe could not exit, and
  // waitForExit() joins both readers.
  releaseOutput();
  releaseErrors();
  input_.reset();
  // The closed input is the program's cue to exit. If it has not done so within 5 seconds it is
  // killed, and the second wait reaps it so that no zombie is left.
  if (!waitForExit(std::chrono::milliseconds(5000))) {
    ::kill(pid_, SIGKILL);
    waitForExit(std::chrono::milliseconds(10000));
  }
  // Already joined if waitForExit() saw the exit. Destroying a thread that is still joinable would
  // terminate the test program.
  if (outputReader_.joinable()) outputReader_.join();
  if (errorReader_.joinable()) errorReader_.join();
}

void McpTestProcess::readOutput() {
  std::string partial;
  char buffer[65536];
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // The hold is looked at before each read, so a read that is already waiting when
      // holdOutput() is called can still take one chunk.
      changed_.wait(lock, [&] { return !outputHeld_; });
    }
    const ssize_t count = ::read(output_.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    std::lock_guard lock(mutex_);
    partial.append(buffer, static_cast<std::size_t>(count));
    // A read can end in the middle of a line or bring several. With "ab" left over and "c\nde\nf"
    // read, "abc" and "de" are queued and "f" stays in partial for the next read.
    for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
      lines_.push_back(partial.substr(0, end));
      allLines_.push_back(lines_.back());
      partial.erase(0, end + 1);
    }
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  if (!partial.empty()) {  // an unterminated line is still shown
    lines_.push_back(partial);
    allLines_.push_back(partial);
  }
  // Set only after the last line is queued, so whoever sees it under the lock knows that no more
  // lines will come.
  outputEnded_ = true;
  changed_.notify_all();
}

void McpTestProcess::readErrors() {
  char buffer[65536];
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !errorsHeld_; });
    }
    const ssize_t count = ::read(errors_.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    std::lock_guard lock(mutex_);
    errorText_.append(buffer, static_cast<std::size_t>(count));
    changed_.notify_all();
  }
}

void McpTestProcess::holdOutput() {
  std::lock_guard lock(mutex_);
  outputHeld_ = true;
}

void McpTestProcess::releaseOutput() {
  {
    std::lock_guard lock(mutex_);
    outputHeld_ = false;
  }
  changed_.notify_all();
}

std::size_t McpTestProcess::waitingOutputBytes() const {
  int count = 0;
  // FIONREAD tells how many bytes wait in the pipe without taking them; a failed query counts as
  // 0.
  if (::ioctl(output_.get(), FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<std::size_t>(count);
}

void McpTestProcess::holdErrors() {
  std::lock_guard lock(mutex_);
  errorsHeld_ = true;
}

void McpTestProcess::releaseErrors() {
  {
    std::lock_guard lock(mutex_);
    errorsHeld_ = false;
  }
  changed_.notify_all();
}

void McpTestProcess::sendRaw(std::string_view bytes) {
  // input_ is empty after closeInput(), so sending after that throws just as a failed write does.
  if (!input_ || !writeAll(input_.get(), bytes)) {
    throw std::runtime_error("cannot write to the program's input");
  }
}

void McpTestProcess::send(const AnyCodable& message) { sendRaw(compactJson(message) + "\n"); }

std::int64_t McpTestProcess::sendRequest(const std::string& method,
                                         std::optional<AnyCodable> params) {
  // Ids run 1, 2, 3 and so on for each object, so several requests can be open at once and their
  // answers told apart.
  const std::int64_t id = nextId_++;
  AnyCodable message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (params) message["params"] = std::move(*params);
  send(message);
  return id;
}

std::int64_t McpTestProcess::sendCall(const std::string& tool,
                                      std::optional<AnyCodable> arguments) {
  AnyCodable params = {{"name", tool}};
  if (arguments) params["arguments"] = std::move(*arguments);
  return sendRequest("tools/call", std::move(params));
}

AnyCodable McpTestProcess::request(const std::string& method, std::optional<AnyCodable> params,
                                   std::chrono::milliseconds wait) {
  return waitForResponse(sendRequest(method, std::move(params)), wait);
}

AnyCodable McpTestProcess::callTool(const std::string& tool, std::optional<AnyCodable> arguments,
                                    std::chrono::milliseconds wait) {
  return waitForResponse(sendCall(tool, std::move(arguments)), wait);
}

AnyCodable McpTestProcess::waitForResponse(const AnyCodable& id, std::chrono::milliseconds wait) {
  // Fixed once, so unrelated output that wakes the loop does not lengthen the wait.
  const auto deadline = Clock::now() + wait;
  std::unique_lock lock(mutex_);
  for (;;) {
    // The whole queue is searched on each round, because the response may have come before this
    // call, behind lines meant for others. Responses can therefore be waited for in any order.
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
      const AnyCodable message = parseOrNull(*it);
      // A request from the program may carry the same id; only a response answers ours.
      if (message.is_object() && message.contains("id") && !message.contains("method") &&
          strictlyEqual(message["id"], id)) {
        lines_.erase(it);
        return message;
      }
    }
    // Checked after the search, so a response in the program's last lines is still found once the
    // output has ended.
    if (outputEnded_) throw std::runtime_error("output ended before response " + id.dump());
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      throw std::runtime_error("no response " + id.dump() + " in time");
    }
  }
}

bool McpTestProcess::waitForNotification(const std::string& method,
                                         std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  std::unique_lock lock(mutex_);
  for (;;) {
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
      const AnyCodable message = parseOrNull(*it);
      // A message with both a method and an id is a request from the program, not a notification,
      // and stays queued.
      if (message.is_object() && message.value("method", "") == method && !message.contains("id")) {
        lines_.erase(it);
        return true;
      }
    }
    if (outputEnded_) return false;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return false;
  }
}

std::optional<AnyCodable> McpTestProcess::nextMessage(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, wait, [&] { return !lines_.empty() || outputEnded_; })) {
    return std::nullopt;
  }
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  // Unlike the searches above, this lets a parse error reach the caller, and by then the line is
  // already off the queue.
  return parseJson(line);
}

std::vector<std::string> McpTestProcess::takeOutputLines() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> result(lines_.begin(), lines_.end());
  // Only the queue is emptied; allOutputLines() still returns these lines.
  lines_.clear();
  return result;
}

std::vector<std::string> McpTestProcess::allOutputLines() const {
  std::lock_guard lock(mutex_);
  return allLines_;
}

void McpTestProcess::closeInput() { input_.reset(); }

void McpTestProcess::signal(int number) { ::kill(pid_, number); }

std::optional<int> McpTestProcess::waitForExit(std::chrono::milliseconds wait) {
  // A process can be reaped only once, so the status is kept for later calls; another waitpid()
  // would fail.
  if (exitStatus_) return exitStatus_;
  const auto deadline = Clock::now() + wait;
  for (;;) {
    int status = 0;
    // waitpid() has no time limit of its own, so it is polled without blocking, with 10 ms between
    // tries.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // An exit with code 3 gives 3; a death by SIGKILL, signal 9, gives 128 + 9 = 137.
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // The pipes end with the process; let the readers finish so errorText() is complete.
      if (outputReader_.joinable()) outputReader_.join();
      if (errorReader_.joinable()) errorReader_.join();
      return exitStatus_;
    }
    // An interrupted call is tried again; other errors, such as no such child, would not get
    // better by waiting.
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::optional<int> McpTestProcess::finish(std::chrono::milliseconds wait) {
  closeInput();
  return waitForExit(wait);
}

std::string McpTestProcess::errorText() const {
  std::lock_guard lock(mutex_);
  return errorText_;
}

bool McpTestProcess::waitForErrorText(const std::string& text, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // All the text so far is searched each time, so it is found even if it came before the call or
  // was split over two reads.
  return changed_.wait_for(lock, wait, [&] { return errorText_.find(text) != std::string::npos; });
}

std::size_t McpTestProcess::countInErrors(const std::string& text) const {
  std::lock_guard lock(mutex_);
  return countOccurrences(errorText_, text);
}

std::pair<std::int64_t, std::string> errorOf(const AnyCodable& response) {
  EXPECT_TRUE(response.contains("error")) << response.dump();
  // EXPECT_TRUE records the failure but carries on, so a response without an error has to leave
  // here, with code 0 and an empty message, before the member is read.
  if (!response.contains("error")) return {0, {}};
  return {response["error"]["code"].get<std::int64_t>(),
          response["error"]["message"].get<std::string>()};
}

}  // namespace varno::testing
