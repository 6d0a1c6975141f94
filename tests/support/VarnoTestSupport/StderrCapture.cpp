#include "VarnoTestSupport/StderrCapture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "QuorlMCPStore/Process/McpLog.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace varno::testing {

// The log reaches standard error through its own writer thread: what was logged before a
// capture starts or ends, or before the text is read, is written out first.
StderrCapture::StderrCapture() {
  mcpLogFlush();
  std::fflush(stderr);
  file_ = (folder_.path() / "stderr.txt").string();
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
}

StderrCapture::~StderrCapture() {
  mcpLogFlush();
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
}

std::string StderrCapture::text() const {
  mcpLogFlush();
  return readText(file_);
}

std::vector<std::string> capturedLines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(output.substr(start, end - start));
  }
  return lines;
}

}  // namespace varno::testing
