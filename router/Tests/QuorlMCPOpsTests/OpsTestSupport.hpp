#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QuorlMCPStore/AnyCodable.hpp"
#include "QuorlMCPStore/ServerEntry.hpp"
#include "QuorlMCPStore/StoreManager.hpp"
#include "QuorlMCPStore/ToolDefinition.hpp"

namespace varno::testing {

// Sets an environment variable for the lifetime of the object, then restores the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A temporary folder, removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varno-ops-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sends standard error to a file while it lives, so tests can read the diagnostics log.
class StderrCapture {
 public:
  StderrCapture() {
    ::fflush(stderr);
    file_ = (folder_.path() / "stderr.txt").string();
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrCapture() {
    ::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string text() const {
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

 private:
  TemporaryFolder folder_;
  std::string file_;
  int saved_ = -1;
};

inline std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::vector<std::string> readLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

inline std::size_t countOccurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Polls `condition` until it holds or `limit` passes; for things other threads or processes do.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Whether a process id is gone (reaped, or never existed).
inline bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Every test gets its own HOME and AGENT_HOME (the store root), so nothing reaches the real
// home folder or a real vault broker.
class StoreTest : public ::testing::Test {
 protected:
  TemporaryFolder folder_;
  std::filesystem::path home_ = folder_.path() / "home";
  std::filesystem::path agentHome_ = folder_.path() / "agent";
  bool created_ =
      std::filesystem::create_directories(home_) && std::filesystem::create_directories(agentHome_);
  ScopedEnv homeEnv_{"HOME", home_.string()};
  ScopedEnv agentHomeEnv_{"AGENT_HOME", agentHome_.string()};
  StoreManager store_;

  // A local server entry.
  static ServerEntry local(const std::string& command, std::vector<std::string> args = {},
                           bool disabled = false) {
    ServerEntry entry;
    entry.command = command;
    entry.args = std::move(args);
    if (disabled) entry.disabled = true;
    return entry;
  }

  void cacheTools(const std::string& server, const std::vector<std::string>& names) {
    std::vector<ToolDefinition> tools;
    for (const auto& name : names) {
      tools.push_back(
          ToolDefinition{name, "Tool " + name,
                         AnyCodable{{"type", "object"}, {"properties", AnyCodable::object()}}});
    }
    store_.writeToolSchemas(server, tools);
  }
};

}  // namespace varno::testing
