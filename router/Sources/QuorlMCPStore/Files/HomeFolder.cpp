/*
 * Works out per-user paths from the environment, reading it anew on each call and creating
 * nothing. The functions build on one another: varnoDataFolder asks xdgDataHome, which falls back
 * on homeFolder, so a changed HOME moves every path that no nearer variable sets.
 */
#include "QuorlMCPStore/Files/HomeFolder.hpp"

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
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
      result != nullptr && result->pw_dir != nullptr) {
    // `pw_dir` points into `buffer`, so the returned path must copy the text before the buffer
    // goes.
    return result->pw_dir;
  }
  return "/";
}

std::filesystem::path xdgConfigHome() {
  // A relative value is passed over, as it would shift with the working directory.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    return config;
  }
  return homeFolder() / ".config";
}

std::filesystem::path xdgDataHome() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    return data;
  }
  return homeFolder() / ".local" / "share";
}

std::filesystem::path varnoDataFolder() { return xdgDataHome() / "Varno"; }

std::filesystem::path vaultBrokerSocketPath() {
  const char* agentHome = std::getenv("AGENT_HOME");
  if (agentHome != nullptr && *agentHome != '\0') {
    // "/tmp/h/" and "/tmp/h" give the same socket path.
    return (std::filesystem::path(agentHome) / "").parent_path() / "vault-broker.sock";
  }
  return homeFolder() / ".agent" / "vault-broker.sock";
}

std::filesystem::path runningExecutable() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return executable;
}

}  // namespace varno
