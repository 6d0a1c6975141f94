#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "QuorlMCPStore/Records/ServerEntry.hpp"
#include "VarnoTestSupport/TestPeers.hpp"

namespace varno::testing {

// The scripted MCP server of this test folder (fake_mcp_server.py), run by Python.
inline ServerEntry fakeChild(std::vector<std::string> options = {}) {
  const std::filesystem::path script =
      std::filesystem::path(VARNO_SOURCE_DIR) / "router/Tests/QuorlMCPOpsTests/fake_mcp_server.py";
  ServerEntry entry;
  entry.command = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  std::vector<std::string> args{script.string()};
  args.insert(args.end(), options.begin(), options.end());
  entry.args = std::move(args);
  return entry;
}

// The same, recording the id of every process it starts in `pidFile`.
inline ServerEntry recordedFakeChild(const std::filesystem::path& pidFile,
                                     std::vector<std::string> options = {}) {
  options.insert(options.begin(), {"--pid-file", pidFile.string()});
  return fakeChild(std::move(options));
}

inline std::vector<pid_t> startedPids(const std::filesystem::path& pidFile) {
  std::vector<pid_t> pids;
  std::ifstream in(pidFile);
  for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

// The ids of running processes that have `argument` among their command-line arguments. Finds
// a child as soon as it exists, before it has done anything itself.
inline std::vector<pid_t> processesWithArgument(const std::string& argument) {
  std::vector<pid_t> pids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    for (std::string arg; std::getline(in, arg, '\0');) {
      if (arg == argument) {
        pids.push_back(static_cast<pid_t>(std::stoi(name)));
        break;
      }
    }
  }
  return pids;
}

// server-everything over stdio, or nullopt when the test peers are not installed.
inline std::optional<ServerEntry> serverEverything() {
  const auto script = serverEverythingScript();
  if (!script) return std::nullopt;
  ServerEntry entry;
  entry.command = "node";
  entry.args = std::vector<std::string>{script->string(), "stdio"};
  return entry;
}

}  // namespace varno::testing
