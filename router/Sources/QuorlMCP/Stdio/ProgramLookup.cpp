#include "QuorlMCP/Stdio/ProgramLookup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "QuorlMCPStore/Process/WorkCounters.hpp"

namespace varno {
namespace {

enum class CandidateKind { runnable, passedOver, undecided };

// What execvp does with one candidate: runs it, goes on to the next entry (absent, or not
// executable), or stops with an error env would report.
CandidateKind programLookupCandidate(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR || errno == EACCES ? CandidateKind::passedOver
                                                                  : CandidateKind::undecided;
  }
  if (!S_ISREG(info.st_mode)) return CandidateKind::passedOver;  // exec says EACCES
  if (::access(path.c_str(), X_OK) != 0) {
    return errno == EACCES ? CandidateKind::passedOver : CandidateKind::undecided;
  }
  return CandidateKind::runnable;
}

}  // namespace

std::optional<std::string> programOnPath(const std::string& command,
                                         const std::vector<std::string>& environment) {
  std::optional<std::string_view> path;
  for (const std::string& entry : environment) {
    if (!entry.starts_with("PATH=")) continue;
    path = std::string_view(entry).substr(5);  // the first, as getenv finds it
    break;
  }
  return programOnSearchPath(command, path);
}

std::optional<std::string> programOnSearchPath(const std::string& command,
                                               std::optional<std::string_view> path) {
  WorkCounters::countProgramLookup();
  if (command.empty() || command.front() == '-' || command.find('=') != std::string::npos) {
    return std::nullopt;
  }
  if (command.find('/') != std::string::npos) {
    if (programLookupCandidate(command) != CandidateKind::runnable) return std::nullopt;
    return command;
  }
  if (!path) return std::nullopt;
  for (size_t start = 0;;) {
    const size_t end = path->find(':', start);
    const std::string_view folder =
        path->substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // An empty entry is the working folder, where execvp looks for the bare name.
    const std::string candidate = folder.empty() ? command : std::string(folder) + "/" + command;
    switch (programLookupCandidate(candidate)) {
      case CandidateKind::runnable:
        return candidate;
      case CandidateKind::undecided:
        return std::nullopt;
      case CandidateKind::passedOver:
        break;
    }
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

}  // namespace varno
