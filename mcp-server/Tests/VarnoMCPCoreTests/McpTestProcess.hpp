#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorlMCPStore/AnyCodable.hpp"
#include "QuorlMCPStore/FdIO.hpp"

namespace varno::testing {

// Starts an MCP program over pipes with a chosen environment and talks newline-delimited
// JSON-RPC to it: send lines, wait for responses by id, close its input, wait for its exit and
// read what it logged. Standard output and standard error are drained on threads of their own,
// so a chatty program never blocks on a full pipe. Every wait has a bound; a program still
// running when the object goes away is killed and reaped.
class McpTestProcess {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDefaultWait{20000};

  // `environment` replaces the variables it names in the test's own environment; a value of
  // nullopt removes the variable.
  McpTestProcess(const std::filesystem::path& program,
                 const std::map<std::string, std::optional<std::string>>& environment = {},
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
  // Sends a request and waits for its response.
  AnyCodable request(const std::string& method, std::optional<AnyCodable> params = std::nullopt,
                     std::chrono::milliseconds wait = kDefaultWait);
  // `tools/call` of one tool.
  AnyCodable callTool(const std::string& name, std::optional<AnyCodable> arguments = std::nullopt,
                      std::chrono::milliseconds wait = kDefaultWait);

  // The response with this id, once it arrives (other lines stay queued). Throws on timeout.
  AnyCodable waitForResponse(const AnyCodable& id, std::chrono::milliseconds wait = kDefaultWait);
  // The next line of standard output, parsed; nullopt when the output ended or `wait` passed.
  std::optional<AnyCodable> nextMessage(std::chrono::milliseconds wait = kDefaultWait);
  // Every output line not yet taken, raw.
  std::vector<std::string> takeOutputLines();

  void closeInput();
  // Waits for the exit; returns the exit status, or nullopt when `wait` passed. A program
  // killed by a signal gives 128 + the signal number.
  std::optional<int> waitForExit(std::chrono::milliseconds wait = kDefaultWait);
  // Closes the input and waits for the exit.
  std::optional<int> finish(std::chrono::milliseconds wait = kDefaultWait);

  // Standard error so far (complete once the program has exited).
  std::string errorText() const;
  // Waits until standard error holds `text`; false when `wait` passed.
  bool waitForErrorText(const std::string& text, std::chrono::milliseconds wait = kDefaultWait);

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
  bool outputEnded_ = false;
  std::string errorText_;
  std::thread outputReader_;
  std::thread errorReader_;
};

}  // namespace varno::testing
