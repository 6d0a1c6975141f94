#include "VaultBroker/ExeHashCallerVerifier.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Process/CodeChoosingVariables.hpp"
#include "VarnoControlPlane/Sha256.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

// The executable a process runs, as its /proc link names it; empty when the link does not read.
fs::path executableOf(std::int32_t pid) {
  std::error_code error;
  std::string target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
  if (error) return {};
  if (target.size() > kDeletedSuffix.size() && target.ends_with(kDeletedSuffix)) {
    target.resize(target.size() - kDeletedSuffix.size());
  }
  return target;
}

// What of the environment the process was started with (which /proc keeps) makes it other code
// than the installed router's: the name of the first variable that changes the program itself
// (CodeChoosingVariables::changesTheProgramItself: the loader's, OpenSSL's, glibc's converters,
// a TLS key log), or an empty name when that environment cannot be read. An environment that
// reads empty counts as unreadable: a process caught inside execve shows none yet, whatever it
// will run with. None when nothing there changes it. The variables that choose only what the
// router's children run (an interpreter's, a package tool's) are named in each child's request
// and do not count here.
std::optional<std::string> variableChangingTheProgram(std::int32_t pid) {
  const UniqueFd file(
      ::open(("/proc/" + std::to_string(pid) + "/environ").c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::string();
  std::string environment;
  if (readAll(file.get(), environment) != 0 || environment.empty()) return std::string();
  std::string_view rest = environment;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\0'), rest.size());
    const std::string_view entry = rest.substr(0, end);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (CodeChoosingVariables::changesTheProgramItself(name)) return std::string(name);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return std::nullopt;
}

fs::path resolved(const fs::path& path) {
  std::error_code error;
  fs::path result = fs::weakly_canonical(path, error);
  return error ? path.lexically_normal() : result;
}

}  // namespace

ExeHashCallerVerifier::ExeHashCallerVerifier(fs::path expectedPath, fs::path recordFile)
    : expectedPath_(std::move(expectedPath)), record_(std::move(recordFile)) {}

CallerIdentity ExeHashCallerVerifier::verify(std::int32_t pid, std::uint32_t uid) const {
  CallerIdentity identity{pid, uid, false, std::nullopt};
  if (pid <= 0) return identity;
  const fs::path executable = executableOf(pid);
  if (!executable.empty()) identity.signingID = executable.filename().string();

  if (pid == ::getpid()) {
    identity.trusted = true;
    return identity;
  }
  if (executable.empty() || uid != ::geteuid()) return identity;
  if (executable != resolved(expectedPath_)) return identity;
  // The installed router's bytes with other code loaded into it are not the installed router.
  if (const auto variable = variableChangingTheProgram(pid)) {
    if (!variable->empty()) identity.startedWith = *variable;
    return identity;
  }

  const auto recorded = record_.hashes();
  if (recorded.empty()) return identity;
  // The bytes the process runs, even when the file at its path was replaced since.
  const UniqueFd running(
      ::open(("/proc/" + std::to_string(pid) + "/exe").c_str(), O_RDONLY | O_CLOEXEC));
  if (!running) return identity;
  const auto digest = sha256HexOfDescriptor(running.get());
  identity.trusted =
      digest && std::find(recorded.begin(), recorded.end(), *digest) != recorded.end();
  return identity;
}

}  // namespace varno
