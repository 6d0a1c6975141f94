#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace varno {

// The screenshot mode: `--shot <path>` draws the first visible window into a PNG 1.5 s after the
// window appears, writes "shot written: <path>" to standard error and quits. Once the window has
// appeared it also writes "window shown at: <nanoseconds since the Unix epoch>".
class WindowShot {
 public:
  static constexpr std::chrono::milliseconds settleDelay{1500};

  // The argument after the first exact "--shot", whatever it looks like; nullopt when "--shot" is
  // missing or last ("--shot=<path>" is not recognised). `arguments` includes the program path
  // and is the copy taken before the toolkit removed its own options.
  static std::optional<std::string> requestedPath(const std::vector<std::string>& arguments);
  // The process's arguments as taken at start (set by main).
  static void setArguments(std::vector<std::string> arguments);
  static std::optional<std::string> requestedPath();

  // Schedules the capture and the end of the process; returns at once. A failure anywhere (no
  // visible window, a PNG that cannot be written) quits without the line.
  static void captureKeyWindowAndExit(const std::string& path);

 private:
  static void captureOnceSettled(const std::string& path);
};

}  // namespace varno
