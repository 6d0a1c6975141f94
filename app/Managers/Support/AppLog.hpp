#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varno {

// Writes one line of the desktop application's own log to standard output, as one whole write
// (text plus a line feed). Line breaks inside the text become spaces, so an error message that
// spans lines still gives one log line. Safe from any thread.
void appLog(std::string_view line);

// While one exists, appLog() hands its lines to this object instead of standard output, so tests
// can check what the application logged. Captures do not nest: the newest one wins and the
// previous one is put back when it goes away.
class ScopedAppLogCapture {
 public:
  ScopedAppLogCapture();
  ~ScopedAppLogCapture();
  ScopedAppLogCapture(const ScopedAppLogCapture&) = delete;
  ScopedAppLogCapture& operator=(const ScopedAppLogCapture&) = delete;

  // The lines logged so far, in order.
  std::vector<std::string> lines() const;

 private:
  friend void appLog(std::string_view line);
  void append(std::string line);

  ScopedAppLogCapture* previous_;
  std::vector<std::string> lines_;
};

}  // namespace varno
