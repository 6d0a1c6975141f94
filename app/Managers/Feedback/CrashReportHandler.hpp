#pragma once

#include <filesystem>
#include <string_view>

namespace varno {

// Writes a crash report when the application dies of a fatal signal (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGTRAP, SIGSYS): "<process name>-<UTC stamp>.crash" in the crash-report
// folder, holding the signal, the version, the time and a backtrace. The handler does only
// what is safe inside a signal handler (time, open, write, backtrace_symbols_fd); then it puts
// back the handler it replaced and lets the signal end the process as it would have. Nothing
// reads core dumps.
class CrashReportHandler {
 public:
  CrashReportHandler() = delete;

  // $XDG_STATE_HOME/Varno/CrashReports ($XDG_STATE_HOME when absolute, else ~/.local/state).
  static std::filesystem::path folder();

  // Makes `folder` and installs the handler for this process, once; later calls do nothing.
  // False when the folder cannot be made or opened (then nothing is installed).
  static bool install(const std::filesystem::path& folder, std::string_view processName,
                      std::string_view appVersion);
};

}  // namespace varno
