#include "VarnoTestSupport/ProcessChecks.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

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

bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool processReaped(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

bool processEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() &&
         (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

}  // namespace varno::testing
