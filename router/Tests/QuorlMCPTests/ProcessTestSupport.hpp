#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "QuorlMCPStore/FdIO.hpp"

namespace varno::testing {

// Reads a descriptor to its end.
inline std::string readAll(const UniqueFd& fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0) out.append(buffer, n);
  return out;
}

// The process no longer exists at all: ended and reaped (a zombie still has its /proc entry).
inline bool processReaped(pid_t pid) {
  return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

// The process has ended, whether or not its parent has reaped it yet.
inline bool processEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() &&
         (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

}  // namespace varno::testing
