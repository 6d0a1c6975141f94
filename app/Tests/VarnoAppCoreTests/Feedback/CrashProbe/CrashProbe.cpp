// Installs the crash-report handler as the application does at start, then dies of a fault
// signal. The crash-report test runs it with a temporary state folder.

#include <signal.h>
#include <sys/resource.h>

#include "Managers/Feedback/CrashReportHandler.hpp"
#include "Managers/Feedback/FeedbackHost.hpp"

int main() {
  // The test wants the report, not a core file in its working folder.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  if (!varno::CrashReportHandler::install(varno::CrashReportHandler::folder(),
                                          varno::FeedbackHost::crashProcessName(),
                                          varno::FeedbackHost::appVersion())) {
    return 3;
  }
  ::raise(SIGSEGV);
  return 0;
}
