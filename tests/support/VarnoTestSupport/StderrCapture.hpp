#pragma once

#include <string>
#include <utility>
#include <vector>

#include "VarnoTestSupport/TemporaryFolder.hpp"

namespace varno::testing {

// Sends standard error to a file while it lives, so a test can read the diagnostics log, also
// while other threads are still writing to it.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Everything written to standard error so far.
  std::string text() const;

 private:
  TemporaryFolder folder_{"varno-stderr"};
  std::string file_;
  int saved_ = -1;
};

// Runs `body` with standard error captured and returns what was written there.
template <typename Body>
std::string captureStderr(Body&& body) {
  StderrCapture capture;
  std::forward<Body>(body)();
  return capture.text();
}

// The lines of captured output, without their line feeds (an unended last line is left out).
std::vector<std::string> capturedLines(const std::string& output);

}  // namespace varno::testing
