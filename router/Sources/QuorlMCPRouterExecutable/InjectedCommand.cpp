#include "QuorlMCPRouterExecutable/InjectedCommand.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "QuorlMCP/Stdio/StartEnvironment.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Text/ShellWords.hpp"

namespace varno {
namespace {

// Reads both pipes to their ends together, so a command that fills one while we would be
// waiting on the other never blocks.
void drain(UniqueFd out, UniqueFd err, std::string& outText, std::string& errText) {
  char buffer[65536];
  while (out || err) {
    pollfd entries[2];
    nfds_t count = 0;
    UniqueFd* owners[2];
    std::string* sinks[2];
    if (out) {
      entries[count] = {out.get(), POLLIN, 0};
      owners[count] = &out;
      sinks[count++] = &outText;
    }
    if (err) {
      entries[count] = {err.get(), POLLIN, 0};
      owners[count] = &err;
      sinks[count++] = &errText;
    }
    if (::poll(entries, count, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (entries[i].revents == 0) continue;
      const ssize_t got = ::read(entries[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        owners[i]->reset();
      }
    }
  }
}

// The commands running now, each by the function that signals its group.
class RunningCommands {
 public:
  std::uint64_t add(std::function<void(int)> signaller) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_++;
    running_.emplace(id, std::move(signaller));
    return id;
  }
  void remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    running_.erase(id);
  }
  void signalAll(int signalNumber) {
    std::lock_guard lock(mutex_);
    for (const auto& [id, signaller] : running_) signaller(signalNumber);
  }

 private:
  std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, std::function<void(int)>> running_;
};

RunningCommands& runningCommands() {
  static RunningCommands commands;
  return commands;
}

// `folder` made when missing, and whether it is one only this user can enter: a folder of its
// own (no link), owned by it, with no rights for anybody else.
bool isPrivateFolder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Where the shell writes its own temporary files (a here-document's text, with the values
// expanded into it): a folder only this user can enter, in memory where the session has one;
// none when neither can be had, and zsh's own 0600 files in /tmp are used.
std::optional<std::filesystem::path> shellTemporaryFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] == '/') {
    const std::filesystem::path folder = std::filesystem::path(runtime) / "varno";
    if (isPrivateFolder(runtime) && isPrivateFolder(folder)) return folder;
  }
  std::error_code error;
  std::filesystem::create_directories(varnoDataFolder(), error);
  const std::filesystem::path folder = varnoDataFolder() / "shell";
  if (isPrivateFolder(folder)) return folder;
  return std::nullopt;
}

}  // namespace

void InjectedCommand::stopRunning() { runningCommands().signalAll(SIGTERM); }

std::vector<std::string> InjectedCommand::shellArguments() {
  return {"-c",
          std::string("typeset +x ") + kCommandVariable + "; eval \"$" + kCommandVariable + "\""};
}

InjectedCommand::Outcome InjectedCommand::run(const std::string& command,
                                              const std::map<std::string, std::string>& environment,
                                              const std::optional<std::string>& workingDirectory) {
  return run(command, environment, {}, workingDirectory);
}

bool InjectedCommand::setByRun(std::string_view name) {
  return name == kCommandVariable || name.starts_with(kValueVariablePrefix);
}

InjectedCommand::Outcome InjectedCommand::run(
    const std::string& command, const std::map<std::string, std::string>& environment,
    const std::map<std::string, std::string>& shellVariables,
    const std::optional<std::string>& workingDirectory) {
  return run(command, StartEnvironment(environment, setByRun).takeEntries(), shellVariables,
             workingDirectory);
}

InjectedCommand::Outcome InjectedCommand::run(
    const std::string& command, std::vector<std::string> environment,
    const std::map<std::string, std::string>& shellVariables,
    const std::optional<std::string>& workingDirectory) {
  // What the run sets for the shell is its own, whatever else the environment held.
  std::erase_if(environment, [](const std::string& entry) {
    return setByRun(std::string_view(entry).substr(0, entry.find('=')));
  });
  std::string evaluated;
  if (!shellVariables.empty()) {
    evaluated = "typeset +x";
    for (const auto& [name, value] : shellVariables) {
      environment.push_back(name + "=" + value);
      evaluated += " " + name;
    }
    evaluated += "\n";
    // A here-document is written to a file before the command reads it: one the values are
    // expanded into goes where nobody else can look, never to the shared /tmp.
    if (const auto folder = shellTemporaryFolder()) {
      evaluated += "typeset +x TMPPREFIX=" + shellQuotedWord((*folder / "zsh").string()) + "\n";
    }
  }
  evaluated += command;
  environment.push_back(std::string(kCommandVariable) + "=" + evaluated);

  ChildProcess::Options options;
  options.executable = "/bin/zsh";
  options.arguments = shellArguments();
  options.environment = std::move(environment);
  options.workingDirectory = workingDirectory;
  options.standardInput = ChildProcess::Stdio::null;
  options.standardOutput = ChildProcess::Stdio::pipe;
  options.standardError = ChildProcess::Stdio::pipe;

  ChildProcess child = ChildProcess::spawn(options);
  struct Registration {
    std::uint64_t id;
    ~Registration() { runningCommands().remove(id); }
  } registration{runningCommands().add(child.groupSignaller())};
  Outcome outcome;
  drain(child.takeStandardOutput(), child.takeStandardError(), outcome.standardOutput,
        outcome.standardError);
  outcome.termination = child.wait();
  return outcome;
}

}  // namespace varno
