#include "Managers/Feedback/CrashReportHandler.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "QuorlMCPStore/Files/HomeFolder.hpp"

namespace varno {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr std::size_t kCrashSignalCount = sizeof(kCrashSignals) / sizeof(kCrashSignals[0]);

// Everything the handler needs, made before any crash: a signal handler may not allocate.
struct CrashReportState {
  int folder = -1;
  char processName[256] = {};
  char version[64] = {};
  struct sigaction previous[kCrashSignalCount] = {};
  std::atomic<bool> writing{false};
};
CrashReportState crashReportState;

// The handler runs here, so a stack overflow still gets its report.
alignas(16) char crashReportStack[64 * 1024];

void copyBounded(char* target, std::size_t size, std::string_view text) {
  const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
  for (std::size_t i = 0; i < length; ++i) target[i] = text[i];
  target[length] = '\0';
}

const char* crashSignalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGSYS:
      return "SIGSYS";
    default:
      return "signal";
  }
}

// A line of text built in place, without the heap.
class CrashText {
 public:
  CrashText& text(const char* value) {
    while (*value && length_ < sizeof(buffer_)) buffer_[length_++] = *value++;
    return *this;
  }
  CrashText& number(std::uint64_t value, int width = 1, int base = 10) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = "0123456789abcdef"[value % base];
      value /= base;
    } while (value != 0 && count < 24);
    while (count < width && count < 24) digits[count++] = '0';
    while (count > 0 && length_ < sizeof(buffer_)) buffer_[length_++] = digits[--count];
    return *this;
  }
  const char* data() const { return buffer_; }
  std::size_t size() const { return length_; }
  // The text as a C string (the last byte gives way when it is full).
  const char* terminated() {
    buffer_[length_ < sizeof(buffer_) ? length_ : sizeof(buffer_) - 1] = '\0';
    return buffer_;
  }

 private:
  char buffer_[512] = {};
  std::size_t length_ = 0;
};

struct CrashCivilTime {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};

// The civil date of a UTC time, without the C library's time-zone machinery (not safe in a
// signal handler); the days-to-date rule of the proleptic Gregorian calendar.
CrashCivilTime crashCivilTime(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const unsigned day = static_cast<unsigned>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  const unsigned month =
      static_cast<unsigned>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return {year,
          month,
          day,
          static_cast<unsigned>(rest / 3600),
          static_cast<unsigned>(rest / 60 % 60),
          static_cast<unsigned>(rest % 60)};
}

void writeCrashText(int fd, const CrashText& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

// "<name>-2026-12-15-121057.crash", or "…-121057-2.crash" and on when that one exists.
int openCrashReport(const CrashCivilTime& time) {
  for (unsigned attempt = 1; attempt <= 9; ++attempt) {
    CrashText name;
    name.text(crashReportState.processName)
        .text("-")
        .number(static_cast<std::uint64_t>(time.year), 4)
        .text("-")
        .number(time.month, 2)
        .text("-")
        .number(time.day, 2)
        .text("-")
        .number(time.hour, 2)
        .number(time.minute, 2)
        .number(time.second, 2);
    if (attempt > 1) name.text("-").number(attempt);
    name.text(".crash");
    const int fd = ::openat(crashReportState.folder, name.terminated(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void writeCrashReport(int signal, const siginfo_t* info) {
  const std::int64_t now = static_cast<std::int64_t>(::time(nullptr));
  const CrashCivilTime time = crashCivilTime(now);
  const int fd = openCrashReport(time);
  if (fd < 0) return;
  CrashText head;
  head.text(crashReportState.processName)
      .text(" crashed: ")
      .text(crashSignalName(signal))
      .text(" (signal ")
      .number(static_cast<std::uint64_t>(signal))
      .text(")\n");
  // Only a fault the kernel reports (si_code > 0) has an address; kill() and raise() have none.
  if ((signal == SIGSEGV || signal == SIGBUS) && info != nullptr && info->si_code > 0) {
    head.text("Address: 0x").number(reinterpret_cast<std::uintptr_t>(info->si_addr), 1, 16);
    head.text("\n");
  }
  head.text("Version: ").text(crashReportState.version).text("\n");
  head.text("Time: ")
      .number(static_cast<std::uint64_t>(time.year), 4)
      .text("-")
      .number(time.month, 2)
      .text("-")
      .number(time.day, 2)
      .text("T")
      .number(time.hour, 2)
      .text(":")
      .number(time.minute, 2)
      .text(":")
      .number(time.second, 2)
      .text("Z\n");
  head.text("Process: ").number(static_cast<std::uint64_t>(::getpid()));
  head.text(", thread ").number(static_cast<std::uint64_t>(::syscall(SYS_gettid))).text("\n");
  head.text("\nBacktrace:\n");
  writeCrashText(fd, head);
  void* frames[128];
  const int count = ::backtrace(frames, 128);
  ::backtrace_symbols_fd(frames, count, fd);
  ::close(fd);
}

void restorePreviousCrashHandler(int signal) {
  for (std::size_t i = 0; i < kCrashSignalCount; ++i) {
    if (kCrashSignals[i] != signal) continue;
    struct sigaction previous = crashReportState.previous[i];
    // An ignored fault would only come back at once: let it end the process instead.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) {
      previous.sa_handler = SIG_DFL;
    }
    ::sigaction(signal, &previous, nullptr);
  }
}

void onCrashSignal(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  // First, so a fault while writing goes to the previous handler, not back here.
  restorePreviousCrashHandler(signal);
  if (!crashReportState.writing.exchange(true)) writeCrashReport(signal, info);
  // Blocked until this handler returns; then the previous disposition ends the process (a
  // fault would come back by itself, but a signal sent by kill() or raise() would not).
  ::raise(signal);
  errno = savedErrno;
}

std::filesystem::path crashStateHome() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return state;
  }
  return homeFolder() / ".local" / "state";
}

}  // namespace

std::filesystem::path CrashReportHandler::folder() {
  return crashStateHome() / "Varno" / "CrashReports";
}

bool CrashReportHandler::install(const std::filesystem::path& folder, std::string_view processName,
                                 std::string_view appVersion) {
  static std::atomic<bool> installed{false};
  if (installed.load()) return true;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (installed.exchange(true)) {
    ::close(fd);
    return true;
  }
  crashReportState.folder = fd;
  copyBounded(crashReportState.processName, sizeof(crashReportState.processName), processName);
  copyBounded(crashReportState.version, sizeof(crashReportState.version), appVersion);

  // The first backtrace() loads the unwinder, which allocates: do it now, not in the handler.
  void* frame[1];
  ::backtrace(frame, 1);

  // Keep an alternate stack someone else (a sanitizer) set up; else bring one.
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t stack{};
    stack.ss_sp = crashReportStack;
    stack.ss_size = sizeof(crashReportStack);
    ::sigaltstack(&stack, nullptr);
  }

  struct sigaction action {};
  action.sa_sigaction = &onCrashSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kCrashSignalCount; ++i) {
    ::sigaction(kCrashSignals[i], &action, &crashReportState.previous[i]);
  }
  return true;
}

}  // namespace varno
