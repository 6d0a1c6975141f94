#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "QuorlMCP/Loop/StopSignal.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"

namespace varno {

// Our end of a child's standard input. Whole messages are written one at a time; a write that
// waits for a child that does not read is released by the stop signal.
class PipeWriter : public std::enable_shared_from_this<PipeWriter> {
 public:
  PipeWriter(UniqueFd fd, std::shared_ptr<const StopSignal> stop);

  // Writes all bytes. Throws MCPError::processNotRunning when the stop signal ends the wait, and
  // std::system_error with the write's errno when the pipe refuses (EPIPE once the child closed
  // its input; SIGPIPE is ignored process-wide).
  void write(std::string_view bytes);

  // Writes the bytes only if the pipe takes some of them at once and no other message is being
  // written: false when nothing was written. The part the pipe did not take yet is written on a
  // thread of its own (the writer must be held by a shared_ptr), which passes a failure to
  // `onLateFailure`; later messages wait for it. Throws as write() does.
  bool tryWrite(std::string_view bytes, std::function<void(std::exception_ptr)> onLateFailure);

 private:
  bool takeTurn(bool wait);
  void giveTurn();
  void writeWhole(std::string_view bytes);

  // One message at a time, however many threads write; a turn can be handed to the thread
  // that finishes a message begun elsewhere, which a mutex could not be.
  std::mutex turnMutex_;
  std::condition_variable turnFree_;
  bool busy_ = false;
  UniqueFd fd_;
  std::shared_ptr<const StopSignal> stop_;
};

}  // namespace varno
