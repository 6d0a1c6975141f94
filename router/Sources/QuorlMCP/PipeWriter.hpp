#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "QuorlMCP/StopSignal.hpp"
#include "QuorlMCPStore/FdIO.hpp"

namespace varno {

// Our end of a child's standard input. Whole messages are written one at a time; a write that
// waits for a child that does not read is released by the stop signal.
class PipeWriter {
 public:
  PipeWriter(UniqueFd fd, std::shared_ptr<const StopSignal> stop);

  // Writes all bytes. Throws MCPError::processNotRunning when the stop signal ends the wait, and
  // std::system_error with the write's errno when the pipe refuses (EPIPE once the child closed
  // its input; SIGPIPE is ignored process-wide).
  void write(std::string_view bytes);

 private:
  std::mutex writeMutex_;  // keeps concurrent messages from interleaving; guards no state
  UniqueFd fd_;
  std::shared_ptr<const StopSignal> stop_;
};

}  // namespace varno
