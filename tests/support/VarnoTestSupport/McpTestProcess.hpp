#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "VarnoTestSupport/TemporaryHome.hpp"

namespace varno::testing {

// An MCP program (the router, the Varno servers) driven over pipes with newline-delimited
// JSON-RPC: requests out, responses and notifications back, standard error collected. Standard
// output and standard error are drained on threads of their own, so a chatty program never
// blocks on a full pipe. Every wait is bounded; a program still running when the object goes
// away is killed and reaped.
class McpTestProcess {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kWait{30000};

  // `environment` replaces the variables it names in the test's own environment; a value of
  // nullopt removes the variable.
  McpTestProcess(const std::filesystem::path& program, const EnvironmentChanges& environment = {},
                 const std::vector<std::string>& arguments = {});
  ~McpTestProcess();
  McpTestProcess(const McpTestProcess&) = delete;
  McpTestProcess& operator=(const McpTestProcess&) = delete;

  // Writes bytes to the program's standard input as they are (no line feed added).
  void sendRaw(std::string_view bytes);
  // Writes one JSON value as a compact line.
  void send(const AnyCodable& message);
  // Sends a request with a fresh integer id and returns that id.
  std::int64_t sendRequest(const std::string& method,
                           std::optional<AnyCodable> params = std::nullopt);
  // Sends a `tools/call` of one tool and returns its id.
  std::int64_t sendCall(const std::string& tool, std::optional<AnyCodable> arguments = {});
  // Sends a request and waits for its response.
  AnyCodable request(const std::string& method, std::optional<AnyCodable> params = std::nullopt,
                     std::chrono::milliseconds wait = kWait);
  // `tools/call` of one tool, and its response.
  AnyCodable callTool(const std::string& tool, std::optional<AnyCodable> arguments = {},
                      std::chrono::milliseconds wait = kWait);

  // The response with this id, once it arrives (other lines stay queued). Throws when it does
  // not come.
  AnyCodable waitForResponse(const AnyCodable& id, std::chrono::milliseconds wait = kWait);
  // Takes the next notification with this method; false when none comes in time.
  bool waitForNotification(const std::string& method, std::chrono::milliseconds wait = kWait);
  // The next line of standard output, parsed; nullopt when the output ended or `wait` passed.
  std::optional<AnyCodable> nextMessage(std::chrono::milliseconds wait = kWait);
  // Output lines not yet taken, raw, in arrival order.
  std::vector<std::string> takeOutputLines();
  // Every output line seen so far, in arrival order (taken or not).
  std::vector<std::string> allOutputLines() const;

  void closeInput();
  void signal(int number);
  // Waits for the exit; returns the exit status, or nullopt when `wait` passed. A program
  // killed by a signal gives 128 + the signal number.
  std::optional<int> waitForExit(std::chrono::milliseconds wait = kWait);
  // Closes the input and waits for the exit.
  std::optional<int> finish(std::chrono::milliseconds wait = kWait);

  // Standard error so far (complete once the program has exited).
  std::string errorText() const;
  // Waits until standard error holds `text`; false when `wait` passed.
  bool waitForErrorText(const std::string& text, std::chrono::milliseconds wait = kWait);
  // How often `text` occurs in standard error so far.
  std::size_t countInErrors(const std::string& text) const;

  // Stop reading standard output or standard error until released, so the program's writes
  // to it block once the pipe is full, as with a client that does not read it.
  void holdOutput();
  void releaseOutput();
  // The bytes the program has written to standard output that nobody has read yet (while the
  // output is held: what its writes have put into the pipe).
  std::size_t waitingOutputBytes() const;
  void holdErrors();
  void releaseErrors();

  pid_t pid() const { return pid_; }

 private:
  void readOutput();
  void readErrors();

  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
  UniqueFd input_;
  UniqueFd output_;
  UniqueFd errors_;
  std::int64_t nextId_ = 1;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;  // complete output lines not yet taken
  std::vector<std::string> allLines_;
  bool outputEnded_ = false;
  std::string errorText_;
  bool outputHeld_ = false;
  bool errorsHeld_ = false;
  std::thread outputReader_;
  std::thread errorReader_;
};

// {code, message} of an error response; fails the test for a result.
std::pair<std::int64_t, std::string> errorOf(const AnyCodable& response);

}  // namespace varno::testing
