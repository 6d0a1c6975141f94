/*
 * Runs a program as a child process for tests, either as a JSON-RPC conversation that stays open
 * or as a single run to the end. Both ways start through one spawn helper, which leaves the parent
 * holding its own end of three pipes. In a conversation, two reader threads move output and error
 * bytes into buffers under one mutex and signal one condition variable, while the calling thread
 * scans those buffers until a match, the end of the output or a deadline. Shutdown closes the
 * input first, then polls for the exit, and joins the readers once the child is reaped.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QuorlMCPStore/AnyCodable.hpp"
#include "QuorlMCPStore/FdIO.hpp"
#include "QuorlMCPStore/JsonWriter.hpp"

extern char** environ;

namespace varno::testing {

using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// This process's environment with `changes` laid over it (nullopt removes a variable).
inline std::vector<std::string> mergedEnvironment(const EnvironmentChanges& changes) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::size_t equals = text.find('=');
    // Splitting at the first '=' keeps later ones in the value: A=b=c gives the name A and the
    // value b=c. An entry without '=' is left out.
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  // A change holding an empty string still sets the variable, as "NAME=", while nullopt leaves no
  // entry for it at all. Erasing a name that is not there does nothing.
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

// Starts a program over three pipes with default signal handling and an empty signal mask.
inline pid_t spawnWithPipes(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments,
                            const EnvironmentChanges& environment, UniqueFd& input,
                            UniqueFd& output, UniqueFd& errors) {
  int in[2], out[2], err[2];
  // Close-on-exec on all six ends leaves the child only the copies made by dup2 below, which do
  // not carry the flag. Without it the child would also inherit the write end of its own standard
  // input and would never see end of file when the parent closes its end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The child's ends are held in locals so that the parent lets go of them on return. As long as
  // the parent kept a write end of output or errors open, its readers would wait for an end of
  // file that cannot come.
  UniqueFd inRead(in[0]), outWrite(out[1]), errWrite(err[1]);
  input.reset(in[1]);
  output.reset(out[0]);
  errors.reset(err[0]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Ignored signals and the signal mask survive an exec, so without this a test runner that
  // ignores SIGPIPE or blocks SIGTERM would pass that on to the program. Neither setting takes
  // effect unless its flag is set below.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argvText = {program.string()};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of argvText, so they are collected only once that vector is
  // complete; a later insertion could move the strings and leave the pointers dangling. The same
  // holds for envText, and both vectors must live until the spawn call returns.
  for (std::string& text : argvText) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = mergedEnvironment(environment);
  std::vector<char*> envp;
  for (std::string& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, which is why the result itself
  // goes to strerror. The actions and attributes are destroyed before the check so that success
  // and failure both release them.
  const int error =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(error));
  }
  return pid;
}

// A program (the router) driven over pipes with newline-delimited JSON-RPC: requests out,
// responses and notifications back, standard error collected. Every wait is bounded; a program
// still running when the object goes away is killed and reaped.
class RouterTestProcess {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kWait{30000};

  RouterTestProcess(const std::filesystem::path& program, const EnvironmentChanges& environment,
                    const std::vector<std::string>& arguments = {}) {
    // The spawn comes first because it fills the descriptors the two threads read from. If it
    // throws, no thread has been started yet.
    pid_ = spawnWithPipes(program, arguments, environment, input_, output_, errors_);
    outputReader_ = std::thread([this] { readOutput(); });
    errorReader_ = std::thread([this] { readErrors(); });
  }

  ~RouterTestProcess() {
    // End of input gives the program the chance to finish by itself within five seconds before it
    // is killed. If the exit status is already known, the wait returns at once and the joins below
    // find nothing left to do.
    input_.reset();
    if (!waitForExit(std::chrono::milliseconds(5000))) {
      ::kill(pid_, SIGKILL);
      waitForExit(std::chrono::milliseconds(10000));
    }
    if (outputReader_.joinable()) outputReader_.join();
    if (errorReader_.joinable()) errorReader_.join();
  }

  RouterTestProcess(const RouterTestProcess&) = delete;
  RouterTestProcess& operator=(const RouterTestProcess&) = delete;

  void sendRaw(std::string_view bytes) {
    if (!input_ || !writeAll(input_.get(), bytes)) {
      throw std::runtime_error("cannot write to the program's input");
    }
  }
  void send(const AnyCodable& message) { sendRaw(compactJson(message) + "\n"); }

  std::int64_t sendRequest(const std::string& method,
                           std::optional<AnyCodable> params = std::nullopt) {
    // Ids count up from 1 for each object, so several requests can be outstanding and their
    // responses collected in any order by the returned id.
    const std::int64_t id = nextId_++;
    AnyCodable message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    // Without parameters the member is left out altogether, not sent as null.
    if (params) message["params"] = std::move(*params);
    send(message);
    return id;
  }
  std::int64_t sendCall(const std::string& tool, std::optional<AnyCodable> arguments = {}) {
    AnyCodable params = {{"name", tool}};
    if (arguments) params["arguments"] = std::move(*arguments);
    return sendRequest("tools/call", std::move(params));
  }
  AnyCodable request(const std::string& method, std::optional<AnyCodable> params = std::nullopt,
                     std::chrono::milliseconds wait = kWait) {
    return waitForResponse(sendRequest(method, std::move(params)), wait);
  }
  AnyCodable callTool(const std::string& tool, std::optional<AnyCodable> arguments = {},
                      std::chrono::milliseconds wait = kWait) {
    return waitForResponse(sendCall(tool, std::move(arguments)), wait);
  }

  // The response with this id (other lines stay queued). Throws when it does not come.
  AnyCodable waitForResponse(const AnyCodable& id, std::chrono::milliseconds wait = kWait) {
    // The deadline is fixed once, so unrelated lines that wake the loop do not extend the wait.
    const auto deadline = Clock::now() + wait;
    std::unique_lock lock(mutex_);
    for (;;) {
      for (auto it = lines_.begin(); it != lines_.end(); ++it) {
        const AnyCodable message = parseOrNull(*it);
        // A message with both an id and a method is a request from the program, not a response.
        // While waiting for id 3, {"id":3,"method":"x"} therefore stays queued. The id must be
        // present even when the one awaited is null.
        if (message.is_object() && message.contains("id") && !message.contains("method") &&
            strictlyEqual(message["id"], id)) {
          lines_.erase(it);
          return message;
        }
      }
      // This is checked only after the scan, because the last lines and the flag may arrive
      // together; a response among them must still be found.
      if (outputEnded_) throw std::runtime_error("output ended before response " + id.dump());
      if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
        throw std::runtime_error("no response " + id.dump() + " in time");
      }
    }
  }

  // Takes the next notification with this method; false when none comes in time.
  bool waitForNotification(const std::string& method, std::chrono::milliseconds wait = kWait) {
    const auto deadline = Clock::now() + wait;
    std::unique_lock lock(mutex_);
    for (;;) {
      for (auto it = lines_.begin(); it != lines_.end(); ++it) {
        const AnyCodable message = parseOrNull(*it);
        if (message.is_object() && message.value("method", "") == method &&
            !message.contains("id")) {
          lines_.erase(it);
          return true;
        }
      }
      if (outputEnded_) return false;
      if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return false;
    }
  }

  // Output lines not yet taken, raw, in arrival order.
  std::vector<std::string> takeOutputLines() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result(lines_.begin(), lines_.end());
    lines_.clear();
    return result;
  }
  // Every output line seen so far, in arrival order (taken or not).
  std::vector<std::string> allOutputLines() const {
    std::lock_guard lock(mutex_);
    return allLines_;
  }

  void closeInput() { input_.reset(); }
  void signal(int number) { ::kill(pid_, number); }

  std::optional<int> waitForExit(std::chrono::milliseconds wait = kWait) {
    // A child can be reaped only once, so the status is kept and later calls answer from it.
    if (exitStatus_) return exitStatus_;
    const auto deadline = Clock::now() + wait;
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        // An exit by signal is reported the way shells do it: SIGKILL, number 9, gives 137.
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Joining the readers before returning means that everything the program wrote has been
        // stored by the time the caller sees the status. The mutex must not be held here, since
        // the readers need it to finish.
        if (outputReader_.joinable()) outputReader_.join();
        if (errorReader_.joinable()) errorReader_.join();
        return exitStatus_;
      }
      if (done < 0 && errno != EINTR) return std::nullopt;
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::optional<int> finish(std::chrono::milliseconds wait = kWait) {
    closeInput();
    return waitForExit(wait);
  }

  std::string errorText() const {
    std::lock_guard lock(mutex_);
    return errorText_;
  }
  bool waitForErrorText(const std::string& text, std::chrono::milliseconds wait = kWait) {
    std::unique_lock lock(mutex_);
    // The whole text collected so far is searched each time, so text that came before the call
    // counts, and so does text split over two reads.
    return changed_.wait_for(lock, wait,
                             [&] { return errorText_.find(text) != std::string::npos; });
  }
  // How often `text` occurs in standard error so far.
  std::size_t countInErrors(const std::string& text) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    // Moving on by one character counts overlapping matches too: "aa" occurs twice in "aaa".
    for (std::size_t at = errorText_.find(text); at != std::string::npos;
         at = errorText_.find(text, at + 1)) {
      ++count;
    }
    return count;
  }

  pid_t pid() const { return pid_; }

 private:
  // A line that is not JSON becomes null, which the callers' is_object test refuses, so it stays
  // queued for takeOutputLines instead of ending a wait with an exception.
  static AnyCodable parseOrNull(const std::string& line) {
    try {
      return parseJson(line);
    } catch (const JsonParseError&) {
      return nullptr;
    }
  }

  void readOutput() {
    std::string partial;
    char buffer[65536];
    for (;;) {
      const ssize_t count = ::read(output_.get(), buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      std::lock_guard lock(mutex_);
      partial.append(buffer, static_cast<std::size_t>(count));
      // A read can end in the middle of a line. After "ab\ncd" the line "ab" is queued and "cd"
      // stays in partial until its newline comes.
      for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
        lines_.push_back(partial.substr(0, end));
        allLines_.push_back(lines_.back());
        partial.erase(0, end + 1);
      }
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    // A last line without a newline is still queued. It is stored under the same lock as the end
    // flag, so no waiter can see the end without the line.
    if (!partial.empty()) {
      lines_.push_back(partial);
      allLines_.push_back(partial);
    }
    outputEnded_ = true;
    changed_.notify_all();
  }

  void readErrors() {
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

  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
  UniqueFd input_;
  UniqueFd output_;
  UniqueFd errors_;
  std::int64_t nextId_ = 1;

  // Guards lines_, allLines_, outputEnded_ and errorText_, which the reader threads share with the
  // caller. The members input_, exitStatus_ and nextId_ are used without it, so calls that touch
  // them belong on one thread.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  std::vector<std::string> allLines_;
  bool outputEnded_ = false;
  std::string errorText_;
  std::thread outputReader_;
  std::thread errorReader_;
};

// A program run to its end with `input` on its standard input.
struct CompletedRun {
  int status = -1;  // exit status, or 128 + signal
  std::string output;
  std::string errors;
};

inline CompletedRun runToCompletion(const std::filesystem::path& program,
                                    const std::vector<std::string>& arguments,
                                    const EnvironmentChanges& environment,
                                    const std::string& input = {},
                                    std::chrono::milliseconds wait = std::chrono::seconds(60)) {
  UniqueFd in, out, err;
  const pid_t pid = spawnWithPipes(program, arguments, environment, in, out, err);
  // Input, output and errors are each served by their own thread because a pipe holds only so
  // much: writing all the input first could block forever against a program that is itself blocked
  // on full output. Resetting the descriptor afterwards gives the program its end of input.
  std::thread writer([&in, input] {
    (void)writeAll(in.get(), input);
    in.reset();
  });
  CompletedRun run;
  auto drain = [](int fd, std::string& sink) {
    char buffer[65536];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) != 0;) {
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) break;
      sink.append(buffer, static_cast<std::size_t>(count));
    }
  };
  std::thread errorReader([&] { drain(err.get(), run.errors); });
  std::thread killer;
  std::mutex doneMutex;
  std::condition_variable doneChanged;
  bool done = false;
  // Puts a bound on the whole run. Killing the program closes its pipe ends, which lets the
  // blocking reads return, and the run then reports status 137.
  killer = std::thread([&] {
    std::unique_lock lock(doneMutex);
    if (!doneChanged.wait_for(lock, wait, [&] { return done; })) ::kill(pid, SIGKILL);
  });
  drain(out.get(), run.output);
  errorReader.join();
  writer.join();
  int status = 0;
  // The killer is stopped only after this wait, so a program that closed its output but runs on
  // still meets the time limit.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  {
    // The flag changes under the mutex so that the killer cannot miss the wake-up between testing
    // it and going to sleep.
    std::lock_guard lock(doneMutex);
    done = true;
  }
  doneChanged.notify_all();
  killer.join();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace varno::testing
