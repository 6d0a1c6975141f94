#include "QuorlMCPStore/Process/McpLog.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

// The queue and its one writer. Lives for the whole process (never destroyed, so a line logged
// by a thread that outlives main's return still finds it).
class LogQueue {
 public:
  static LogQueue& instance() {
    static LogQueue* queue = new LogQueue;
    return *queue;
  }

  void push(std::string line) {
    {
      std::unique_lock lock(mutex_);
      // A file never waits for a reader: with nothing queued before it, the line is written
      // here, which spares the writer thread a wake-up for every line. Under the lock, so a
      // line queued later cannot overtake it.
      if (lines_.empty() && !writing_ && dropped_ == 0 && standardErrorIsFile()) {
        (void)writeAll(STDERR_FILENO, line);
        ++pushed_;
        ++done_;
        return;
      }
      startLocked();
      // A full queue is waited for while its writer gets lines out (to a file, a reader that
      // keeps up); once standard error takes nothing at all (a pipe nobody reads), lines are
      // dropped at once, oldest first, until the writer's next write completes. A line never
      // waits for more room than the whole queue has: an empty queue always takes it.
      const auto roomFor = [&] {
        return lines_.empty() || queuedBytes_ + line.size() <= kMcpLogQueueBytes;
      };
      while (!roomFor() && !stalled_) {
        if (changed_.wait_for(lock, kStallWait, roomFor)) {
          break;
        }
        // Still full: stuck only when nothing can be written right now (a full pipe); a file
        // or a reader that keeps up is just slower than the loggers.
        pollfd output{STDERR_FILENO, POLLOUT, 0};
        if (::poll(&output, 1, 0) == 0) stalled_ = true;
      }
      queuedBytes_ += line.size();
      lines_.push_back(std::move(line));
      ++pushed_;
      while (queuedBytes_ > kMcpLogQueueBytes && lines_.size() > 1) {
        queuedBytes_ -= lines_.front().size();
        lines_.pop_front();
        ++dropped_;
        ++done_;
      }
    }
    changed_.notify_all();
  }

  bool flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const unsigned long long target = pushed_;
    return changed_.wait_for(lock, limit, [&] { return done_ >= target; });
  }

 private:
  LogQueue() = default;

  // Looked at for every line: tests and programs may point standard error elsewhere.
  static bool standardErrorIsFile() {
    struct stat status {};
    return ::fstat(STDERR_FILENO, &status) == 0 && S_ISREG(status.st_mode);
  }

  void startLocked() {
    if (started_) return;
    started_ = true;
    std::thread([this] { run(); }).detach();
    // Lines still queued when the program ends get a short while to reach a reader.
    std::atexit([] { LogQueue::instance().flush(std::chrono::seconds(2)); });
  }

  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return !lines_.empty(); });
      std::string text;
      if (dropped_ > 0) {
        text = "[log] " + std::to_string(dropped_) +
               " log lines were dropped because standard error was not being read\n";
        dropped_ = 0;
      }
      text += lines_.front();
      queuedBytes_ -= lines_.front().size();
      lines_.pop_front();
      writing_ = true;
      lock.unlock();
      (void)writeAll(STDERR_FILENO, text);  // may block on a full pipe: only this thread waits
      lock.lock();
      writing_ = false;
      ++done_;
      stalled_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  std::size_t queuedBytes_ = 0;
  unsigned long long dropped_ = 0;  // since the last line written
  unsigned long long pushed_ = 0;
  unsigned long long done_ = 0;  // written or dropped
  bool started_ = false;
  bool writing_ = false;  // the writer has a line out of the queue and is writing it
  bool stalled_ = false;  // standard error took nothing while the queue was full
  static constexpr std::chrono::milliseconds kStallWait{1000};
};

}  // namespace

std::string logLineText(std::string_view text) {
  // Cut first, so escaping works on a bounded text; the escapes grow it a few times at most.
  const std::string cut = logExcerpt(text, kMcpLogLineBytes);
  if (!containsControlOrBidiOverride(cut)) return cut;
  return escapeControlsAndBidiOverrides(cut, false);
}

void mcpLog(std::string_view text) {
  std::string line = logLineText(text);
  line += '\n';
  LogQueue::instance().push(std::move(line));
}

std::string logExcerpt(std::string_view text, std::size_t limit) {
  return logExcerpt(text, limit, text.size());
}

std::string logExcerpt(std::string_view shown, std::size_t limit, std::size_t wholeBytes) {
  if (shown.size() <= limit && wholeBytes == shown.size()) return std::string(shown);
  std::size_t cut = std::min(limit, shown.size());
  // Back up over continuation bytes so a character is never split.
  while (cut > 0 && cut < shown.size() && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return std::string(shown.substr(0, cut)) + "\u2026 (" + std::to_string(wholeBytes) + " bytes)";
}

bool mcpLogFlush(std::chrono::milliseconds limit) { return LogQueue::instance().flush(limit); }

}  // namespace varno
