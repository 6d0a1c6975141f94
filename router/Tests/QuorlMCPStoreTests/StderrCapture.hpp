#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace varno::testing {

// Runs `body` with standard error redirected into a pipe and returns what was written there.
template <typename Body>
std::string captureStderr(Body&& body) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "<pipe failed>";
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(fds[1], STDERR_FILENO);
  ::close(fds[1]);
  std::string captured;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(fds[0], buffer, sizeof buffer)) > 0) captured.append(buffer, count);
  });
  body();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  reader.join();
  ::close(fds[0]);
  return captured;
}

// The lines of captured output (without their line feeds).
inline std::vector<std::string> capturedLines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(output.substr(start, end - start));
  }
  return lines;
}

}  // namespace varno::testing
