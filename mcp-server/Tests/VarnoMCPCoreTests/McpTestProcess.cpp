/*
 * Runs a program as a child process with its three standard streams on pipes, so a test can drive
 * it as a client would. The constructor spawns the child and starts two reader threads, which fill
 * the queue of output lines and the error text. The waiting methods sleep on one condition
 * variable until a reader reports new data. The mutex guards what the readers write, while the
 * input pipe, the next id and the exit status are used without it. Reaping the child also joins
 * the readers.
 */
#include "McpTestProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "QuorlMCPStore/JsonWriter.hpp"

extern char** environ;

namespace varno::testing {
namespace {

// Close-on-exec keeps these descriptors out of the child, where only the copies made by dup2 stay
// open. Otherwise the child would inherit the write end of its own input and never see it end.
std::pair<UniqueFd, UniqueFd> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::vector<std::string> mergedEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // Splits at the first equals sign, since a value may hold more of them: "A=b=c" gives the name
    // "A" and the value "b=c".
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : merged) result.push_back(name + "=" + value);
  return result;
}

}  // namespace

McpTestProcess::McpTestProcess(const std::filesystem::path& program,
                               const std::map<std::string, std::optional<std::string>>& environment,
                               const std::vector<std::string>& arguments) {
  auto [inRead, inWrite] = makePipe();
  auto [outRead, outWrite] = makePipe();
  auto [errRead, errWrite] = makePipe();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);

  // The child starts with default signal handling, whatever the test runner set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, and so does a blocked one, hence both the default
  // action and the empty mask below.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argvText = {program.string()};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of argvText, so that vector must be complete before the
  // loop and outlive the spawn. The same goes for envText.
  for (std::string& text : argvText) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = mergedEnvironment(environment);
  std::vector<char*> envp;
  for (std::string& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);

  // posix_spawn returns the error number itself, so the message is built from that value and not
  // from errno.
  const int error =
      ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(error));
  }
  // The parent keeps only its own ends. The child's ends close when the constructor returns, and
  // without that the readers would never see end of file. The members must be set before the
  // threads start, because the threads read from them.
  input_ = std::move(inWrite);
  output_ = std::move(outRead);
  errors_ = std::move(errRead);
  outputReader_ = std::thread([this] { readOutput(); });
  errorReader_ = std::thread([this] { readErrors(); });
}

McpTestProcess::~McpTestProcess() {
  // End of input gives the program two seconds to leave by itself before it is killed. The second
  // wait reaps it.
  input_.reset();
  if (!waitForExit(std::chrono::milliseconds(2000))) {
    ::kill(pid_, SIGKILL);
    waitForExit(std::chrono::milliseconds(10000));
  }
  // Still joinable only if no wait saw the exit. Destroying a joinable std::thread would terminate
  // the test run.
  if (outputReader_.joinable()) outputReader_.join();
  if (errorReader_.joinable()) errorReader_.join();
}

void McpTestProcess::readOutput() {
  std::string partial;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(output_.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    // Locked only after the read returns, so a silent program does not keep the waiting methods
    // from the queue.
    std::lock_guard lock(mutex_);
    partial.append(buffer, static_cast<std::size_t>(count));
    // One read may hold several lines or part of one: "ab\ncd" queues "ab" and keeps "cd" for the
    // next read.
    for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
      lines_.push_back(partial.substr(0, end));
      partial.erase(0, end + 1);
    }
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  // Queued under the same lock that sets outputEnded_, so whoever sees the end also sees this last
  // line.
  if (!partial.empty()) lines_.push_back(partial);  // an unterminated line is still shown
  outputEnded_ = true;
  changed_.notify_all();
}

void McpTestProcess::readErrors() {
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(errors_.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    std::lock_guard lock(mutex_);
    errorText_.append(buffer, static_cast<std::size_t>(count));
    changed_.notify_all();
  }
}

void McpTestProcess::sendRaw(std::string_view bytes) {
  if (!input_ || !writeAll(input_.get(), bytes)) {
    throw std::runtime_error("cannot write to the program's input");
  }
}

void McpTestProcess::send(const AnyCodable& message) { sendRaw(compactJson(message) + "\n"); }

std::int64_t McpTestProcess::sendRequest(const std::string& method,
                                         std::optional<AnyCodable> params) {
  const std::int64_t id = nextId_++;
  AnyCodable message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (params) message["params"] = std::move(*params);
  send(message);
  return id;
}

AnyCodable McpTestProcess::request(const std::string& method, std::optional<AnyCodable> params,
                                   std::chrono::milliseconds wait) {
  return waitForResponse(sendRequest(method, std::move(params)), wait);
}

AnyCodable McpTestProcess::callTool(const std::string& name, std::optional<AnyCodable> arguments,
                                    std::chrono::milliseconds wait) {
  AnyCodable params = {{"name", name}};
  if (arguments) params["arguments"] = std::move(*arguments);
  return request("tools/call", std::move(params), wait);
}

AnyCodable McpTestProcess::waitForResponse(const AnyCodable& id, std::chrono::milliseconds wait) {
  // One deadline covers all wake-ups, so unrelated output cannot prolong the wait.
  const auto deadline = Clock::now() + wait;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Rescans the whole queue after each wake-up, because responses may arrive in any order. Lines
    // that are not JSON are passed over and stay queued.
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
      AnyCodable message;
      try {
        message = parseJson(*it);
      } catch (const JsonParseError&) {
        continue;
      }
      if (message.is_object() && message.contains("id") && strictlyEqual(message["id"], id)) {
        lines_.erase(it);
        return message;
      }
    }
    // Checked after the scan, so a response queued just before the output ended is still returned.
    if (outputEnded_) throw std::runtime_error("output ended before response " + id.dump());
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      throw std::runtime_error("no response " + id.dump() + " in time");
    }
  }
}

std::optional<AnyCodable> McpTestProcess::nextMessage(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, wait, [&] { return !lines_.empty() || outputEnded_; })) {
    return std::nullopt;
  }
  if (lines_.empty()) return std::nullopt;
  // Taken off the queue before parsing, so a line that is not JSON is gone even though parseJson
  // throws.
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return parseJson(line);
}

std::vector<std::string> McpTestProcess::takeOutputLines() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> result(lines_.begin(), lines_.end());
  lines_.clear();
  return result;
}

void McpTestProcess::closeInput() { input_.reset(); }

std::optional<int> McpTestProcess::waitForExit(std::chrono::milliseconds wait) {
  // A child can be reaped only once, so later calls answer from the stored status.
  if (exitStatus_) return exitStatus_;
  const auto deadline = Clock::now() + wait;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A program ended by SIGKILL, signal 9, gives 137.
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // The pipes end with the process; let the readers finish so errorText() is complete.
      if (outputReader_.joinable()) outputReader_.join();
      if (errorReader_.joinable()) errorReader_.join();
      return exitStatus_;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    // Tested after the poll, so even a wait of zero checks the child once.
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
  // Searches all the text so far, so a match that arrived earlier or was split over two reads is
  // found.
  return changed_.wait_for(lock, wait, [&] { return errorText_.find(text) != std::string::npos; });
}

}  // namespace varno::testing
