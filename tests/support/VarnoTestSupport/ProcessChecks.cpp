/*
 * Asks the kernel about a process, through signal 0 and the files under /proc, and drains a
 * descriptor into a string. The three checks for an ended process differ on a zombie: processEnded
 * already says yes, while processGone and processReaped say no until it has been reaped.
 */
#include "VarnoTestSupport/ProcessChecks.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace varno::testing {

std::string readAll(const UniqueFd& fd) {
  std::string out;
  char buffer[65536];
  for (ssize_t count; (count = ::read(fd.get(), buffer, sizeof buffer)) != 0;) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    out.append(buffer, static_cast<std::size_t>(count));
  }
  return out;
}

// Signal 0 delivers nothing and only tests the id. A failure with EPERM still means that the
// process exists, so only ESRCH counts.
bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool processReaped(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

bool processEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The line reads "pid (name) state ...", and the name may itself hold spaces or parentheses, so
  // the last ')' is the one that ends it: in "7 (a) b) Z 1" the state Z stands two characters
  // after it.
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() &&
         (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

long long sharedAnonymousKiB(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  if (!smaps) return -1;
  long long shared = 0;
  bool anonymous = false;
  for (std::string line; std::getline(smaps, line);) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first.find('-') != std::string::npos && first.back() != ':') {
      // A mapping's head: "start-end perms offset device inode [path]". Anonymous memory has
      // inode 0; the kernel's own pages ([vdso], [vvar]) are mapped by every process.
      std::string perms, offset, device, inode, path;
      fields >> perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, path);
      anonymous = inode == "0" && !path.starts_with("[v");
    } else if (anonymous && (first == "Shared_Clean:" || first == "Shared_Dirty:")) {
      long long kib = 0;
      fields >> kib;
      shared += kib;
    }
  }
  return shared;
}

}  // namespace varno::testing
