/*
 * Routes each log line to the active capture or to standard output, with one mutex guarding both
 * the capture pointer and the captured lines.
 */
#include "Managers/Support/AppLog.hpp"

#include <unistd.h>

#include <mutex>

#include "QuorlMCPStore/Files/FdIO.hpp"

namespace varno {
namespace {

std::mutex& logMutex() {
  static std::mutex mutex;
  return mutex;
}

ScopedAppLogCapture* activeCapture = nullptr;

std::string oneLine(std::string_view text) {
  std::string line(text);
  for (auto& c : line) {
    // Each character is replaced singly, so "a\r\nb" becomes "a", two spaces, "b".
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

}  // namespace

void appLog(std::string_view text) {
  std::string line = oneLine(text);
  {
    // Held through the append because the capture's destructor takes the same mutex, and released
    // before the write so slow output does not block other threads.
    std::lock_guard<std::mutex> guard(logMutex());
    if (activeCapture) {
      activeCapture->append(std::move(line));
      return;
    }
  }
  line.push_back('\n');
  writeAll(STDOUT_FILENO, line);
}

ScopedAppLogCapture::ScopedAppLogCapture() {
  std::lock_guard<std::mutex> guard(logMutex());
  previous_ = activeCapture;
  activeCapture = this;
}

ScopedAppLogCapture::~ScopedAppLogCapture() {
  std::lock_guard<std::mutex> guard(logMutex());
  if (activeCapture == this) activeCapture = previous_;
}

std::vector<std::string> ScopedAppLogCapture::lines() const {
  std::lock_guard<std::mutex> guard(logMutex());
  return lines_;
}

// Called with the log mutex held.
void ScopedAppLogCapture::append(std::string line) { lines_.push_back(std::move(line)); }

}  // namespace varno
