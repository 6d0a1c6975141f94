#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlMCPStore/Files/FdIO.hpp"

namespace varno {

// A program under measurement: started with posix_spawn (the cheapest start the system offers,
// so start-up figures are the program's own) with pipes on its standard input and output, in a
// process group of its own so that whatever it leaves behind can be ended with it.
class BenchProcess {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    std::vector<std::string> argv;  // argv[0] is looked up on the PATH
    // "NAME=value" entries that replace or add to this process's environment.
    std::vector<std::string> environment;
    std::optional<std::string> workingDirectory;
    std::string standardErrorFile = "/dev/null";  // appended to
  };

  // Throws std::runtime_error when the program cannot be started.
  explicit BenchProcess(const Options& options);
  ~BenchProcess();

  BenchProcess(const BenchProcess&) = delete;
  BenchProcess& operator=(const BenchProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Writes one line (a line feed is added); throws std::runtime_error when the pipe is gone.
  void writeLine(std::string_view line);

  // The next line of standard output, or nothing when `deadline` passes first. Throws
  // std::runtime_error at end of output.
  std::optional<std::string> readLine(Clock::time_point deadline);

  // The peak resident set size (VmHWM) in KiB, or -1 when /proc does not tell.
  long peakResidentKiB() const;

  // Makes SIGINT, SIGTERM and SIGHUP kill the process groups of every program still running
  // before this process ends, so a measurement stopped from outside leaves nothing behind.
  static void killProgramsOnTermination();

  // Blocks until the program has exited, without reaping it (finish reaps).
  void awaitExit();

  // Ends the program the way a client does: closes its standard input and waits up to `grace`
  // for it to exit, then kills its process group. Always reaps. Called by the destructor.
  void finish(std::chrono::milliseconds grace = std::chrono::milliseconds(5000));

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  UniqueFd input_;
  UniqueFd output_;
  std::string buffered_;
};

}  // namespace varno
