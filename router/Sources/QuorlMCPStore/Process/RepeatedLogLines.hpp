#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace varno {

// Bounds one kind of log line that a peer can cause at will (a notification, a request this
// side does not serve): in each window only the first `burst` lines go to mcpLog; the others
// are counted, and the next line that goes out, or flush(), is preceded by one that says how many
// were dropped. A server the user added then cannot fill the disk that holds a client's log.
// Thread-safe.
class RepeatedLogLines {
 public:
  using Clock = std::chrono::steady_clock;

  // The dropped-lines line begins with `component` ("[MCPClient]") and names the lines by
  // `kind` ("Server notification").
  RepeatedLogLines(std::string component, std::string kind, std::size_t burst = 20,
                   std::chrono::milliseconds window = std::chrono::seconds(60));
  ~RepeatedLogLines();  // says what was dropped since the last line
  RepeatedLogLines(const RepeatedLogLines&) = delete;
  RepeatedLogLines& operator=(const RepeatedLogLines&) = delete;

  void log(std::string_view line);
  // Logs how many lines were dropped, if any, now.
  void flush();

 private:
  void reportDroppedLocked();

  const std::string component_;
  const std::string kind_;
  const std::size_t burst_;
  const std::chrono::milliseconds window_;
  std::mutex mutex_;
  Clock::time_point windowStart_;
  std::size_t loggedInWindow_ = 0;
  unsigned long long dropped_ = 0;
};

}  // namespace varno
