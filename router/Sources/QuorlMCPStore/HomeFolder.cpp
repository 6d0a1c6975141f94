/*
 * Locates the user's folders and the running program from the environment, the password database
 * and /proc.
 */
#include "QuorlMCPStore/HomeFolder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace varno {

std::filesystem::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return home;
  }
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  // getpwuid_r also returns 0 when the user has no entry and then leaves `result` null, so both
  // are tested. The strings of `entry` lie in `buffer`, so the path is built before that goes
  // away.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
      result != nullptr && result->pw_dir != nullptr) {
    return result->pw_dir;
  }
  return "/";
}

std::filesystem::path xdgConfigHome() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    return config;
  }
  return homeFolder() / ".config";
}

std::filesystem::path runningExecutable() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return executable;
}

}  // namespace varno
