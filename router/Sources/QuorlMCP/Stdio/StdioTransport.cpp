#include "QuorlMCP/Stdio/StdioTransport.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Loop/LineBuffer.hpp"
#include "QuorlMCP/Loop/PipeReader.hpp"
#include "QuorlMCP/Loop/PipeWriter.hpp"
#include "QuorlMCP/Loop/StopSignal.hpp"
#include "QuorlMCP/Stdio/ChildProcess.hpp"
#include "QuorlMCP/Stdio/OversizedReplies.hpp"
#include "QuorlMCP/Stdio/ProgramLookup.hpp"
#include "QuorlMCP/Vault/FilledValues.hpp"
#include "QuorlMCP/Vault/ReferenceFilling.hpp"
#include "QuorlMCP/Vault/ServerSecretContext.hpp"
#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"
#include "QuorlMCP/Vault/VaultSecretResolver.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Text/EnvironmentReference.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

// The line without surrounding whitespace; a line with none to drop (the usual reply) is moved,
// not copied.
std::string trimmedLine(std::string line) {
  const std::string_view kept = trimWhitespaceAndNewlines(line);
  if (kept.size() == line.size()) return line;
  return std::string(kept);
}

// Standard output: every line becomes one message (empty ones too: the client reports them);
// the remainder at end of file is the last message, then the stream ends.
void readStandardOutput(UniqueFd fd, std::shared_ptr<const StopSignal> stop,
                        std::shared_ptr<MessageStream> stream, std::string label,
                        std::shared_ptr<std::atomic<bool>> outputEnded, std::string serverName) {
  LineBuffer lines(std::move(label));
  OversizedReplies oversized(lines, std::move(serverName));
  const bool ended = readPipeUntilEnd(fd.get(), *stop, [&](std::string_view bytes) {
    for (std::string& line : lines.append(bytes)) stream->push(trimmedLine(std::move(line)));
    oversized.report(*stream);
  });
  if (!ended) return;
  outputEnded->store(true);
  if (std::optional<std::string> rest = lines.flush()) {
    stream->push(trimmedLine(std::move(*rest)));
  }
  stream->finish();
}

// Standard output read on an event loop: the same messages as readStandardOutput, pushed on
// the loop's thread. Ends the stream and its own watch at end of file.
struct LoopOutputReader {
  UniqueFd fd;
  LineBuffer lines;
  std::shared_ptr<MessageStream> stream;
  EventLoop* loop = nullptr;
  std::atomic<EventLoop::WatchId> watch{0};
  bool ended = false;
  std::shared_ptr<std::atomic<bool>> outputEnded;
  OversizedReplies oversized;

  LoopOutputReader(UniqueFd output, std::string label, std::shared_ptr<MessageStream> messages,
                   EventLoop& eventLoop, std::shared_ptr<std::atomic<bool>> endSeen,
                   std::string serverName)
      : fd(std::move(output)),
        lines(std::move(label)),
        stream(std::move(messages)),
        loop(&eventLoop),
        outputEnded(std::move(endSeen)),
        oversized(lines, std::move(serverName)) {
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
  }

  void readable() {
    if (!ended) {
      char buffer[65536];
      const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
      if (count > 0) {
        for (std::string& line : lines.append(std::string_view(buffer, count))) {
          stream->push(trimmedLine(std::move(line)));
        }
        oversized.report(*stream);
        return;
      }
      if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
      ended = true;
      outputEnded->store(true);
      if (std::optional<std::string> rest = lines.flush()) {
        stream->push(trimmedLine(std::move(*rest)));
      }
      stream->finish();
    }
    // At its end a pipe stays readable: stop watching it (once the watch is known).
    if (const EventLoop::WatchId id = watch.load()) loop->unwatch(id);
  }
};

// The most of one line of a child's standard error the log shows.
constexpr std::size_t kErrorLineExcerpt = 1024;

// What the child was given from the vault or the environment is hidden in what it says: a
// server that prints its configuration must not copy it into the router's log.
void logStandardErrorLine(const std::string& serverName, std::string_view line,
                          const FilledValues& filled, std::string* lastLine) {
  const std::string_view trimmed = trimWhitespaceAndNewlines(line);
  if (trimmed.empty()) return;
  std::string shown = filled.shown(trimmed, kErrorLineExcerpt);
  mcpLog("[" + serverName + " stderr] " + shown);
  *lastLine = std::move(shown);
}

// How long a child whose output has ended is given to end before it is stopped.
constexpr std::chrono::milliseconds kEndAfterOutputLimit{2000};

// At most this much of what a stopped child left in its error pipe is still logged.
constexpr std::size_t kStoppedErrorBytes = 64 * 1024;

// What is already in the pipe, read without waiting for more, up to `limit` bytes.
void readWaitingBytes(int fd, std::size_t limit,
                      const std::function<void(std::string_view)>& onBytes) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return;
  char buffer[4096];
  for (std::size_t taken = 0; taken < limit;) {
    const ssize_t count = ::read(fd, buffer, std::min(sizeof buffer, limit - taken));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    taken += static_cast<std::size_t>(count);
    onBytes(std::string_view(buffer, static_cast<std::size_t>(count)));
  }
}

// The last line a child wrote to standard error, for the text of its end; never longer than this.
constexpr std::size_t kLastErrorLineBytes = 400;

void readStandardError(UniqueFd fd, std::shared_ptr<const StopSignal> stop, std::string serverName,
                       std::shared_ptr<const FilledValues> filled, std::string* lastLine) {
  LineBuffer lines(serverName + " stderr");
  const auto logLines = [&](std::string_view bytes) {
    for (const std::string& line : lines.append(bytes)) {
      logStandardErrorLine(serverName, line, *filled, lastLine);
    }
  };
  if (!readPipeUntilEnd(fd.get(), *stop, logLines)) {
    // Stopped, as when the child has ended: its last words (env's reason for not running the
    // program, say) are often all that tells why, and are still in the pipe.
    readWaitingBytes(fd.get(), kStoppedErrorBytes, logLines);
  }
  if (std::optional<std::string> rest = lines.flush()) {
    logStandardErrorLine(serverName, *rest, *filled, lastLine);
  }
  *lastLine = shownOnOneLine(*lastLine, kLastErrorLineBytes);
}

}  // namespace

// One started child with its pipes and their readers.
struct StdioTransport::Session {
  ChildProcess child;
  // The server's command, and whether it was not found on PATH and left to /usr/bin/env.
  std::string command;
  bool throughEnv = false;
  // Written by the error reader only, read once it has been joined.
  std::string lastErrorLine;
  std::shared_ptr<StopSignal> stop;
  std::shared_ptr<PipeWriter> input;
  std::shared_ptr<MessageStream> stream;
  // Set once the child's output reached its end by itself (not by a stop): the child is ending.
  std::shared_ptr<std::atomic<bool>> outputEnded = std::make_shared<std::atomic<bool>>(false);
  std::thread stdoutReader;
  std::thread stderrReader;
  // Instead of stdoutReader, when the output is read on an event loop.
  EventLoop* loop = nullptr;
  EventLoop::WatchId outputWatch = 0;
};

StdioTransport::StdioTransport(std::string serverName, std::string command,
                               std::vector<std::string> args,
                               std::map<std::string, std::string> env, VaultRequestContext askAs)
    : serverName_(std::move(serverName)),
      command_(std::move(command)),
      args_(std::move(args)),
      env_(std::move(env)),
      askAs_(std::move(askAs)) {}

StdioTransport::~StdioTransport() { close(); }

StdioTransport::FilledLaunch StdioTransport::fillReferences() const {
  // A folder that is not there fails every start, so it is said before the vault is asked for
  // anything: the spawn's own error would name the program, which is not what is missing.
  if (chosenFolder_) {
    std::error_code error;
    const auto kind = std::filesystem::status(*chosenFolder_, error).type();
    if (kind != std::filesystem::file_type::directory) {
      throw MCPError::connectionFailed(
          serverName_ + " was not started: its folder " + *chosenFolder_ +
          (kind == std::filesystem::file_type::not_found ? " does not exist" : " is not a folder") +
          "; choose another folder for it in Varno, or create it");
    }
  }
  // A child's arguments can be read by every program on the computer (its command line), so a
  // vault secret never goes there: the server is not started and the vault is not asked.
  for (const auto& argument : args_) {
    if (argument.find(EnvironmentReference::vaultPrefix) != std::string::npos) {
      throw MCPError::connectionFailed(
          serverName_ +
          " was not started: its arguments refer to a Vault secret, which would be "
          "readable by every program on this computer on its command line; put the "
          "${vault:NAME} reference in the server's env instead");
    }
  }
  // The variables alone first (a missing one fails the start before anything is asked): the
  // launch as it will be save for the secrets tells which program runs, and that is where the
  // secrets go. What the variables fill is hidden from here on, whether or not the vault is
  // asked after.
  LocalLaunch preview =
      localLaunch(serverName_, command_, args_, env_, *filled_,
                  [this](std::string_view name) { return withheld_.contains(name); });
  FilledLaunch launch;
  if (!preview.asksVault) {
    launch.environment = std::move(preview.environment).takeEntries();
    launch.arguments = std::move(preview.arguments);
    launch.program = std::move(preview.program);
    launch.folder = chosenFolder_;
    return launch;
  }
  const std::optional<LocalProgram> program =
      localProgram(preview.program, preview.arguments, chosenFolder_);
  if (!program) {
    // The vault could not be told where its secret would go: env would pick the program.
    throw MCPError::connectionFailed(serverName_ + " was not started: `" + command_ +
                                     "` was not found" +
                                     (command_.find('/') == std::string::npos ? " on PATH" : "") +
                                     ", so no Vault secret was asked for");
  }
  VaultRequestContext context = askAs_;
  if (!context.server) context.server = serverName_;
  if (digest_ && !context.digest) context.digest = digest_();
  context = programContext(std::move(context), *program, preview.arguments, preview.environment);
  const ReferenceFilling::Lookup vault = VaultSecretResolver::askingOncePerName(
      [&context](const std::string& name) { return VaultSecretResolver::lookUp(name, context); });
  std::vector<std::string> filled =
      ReferenceFilling::fill(serverName_, false, preview.texts, vault, *filled_);
  const std::optional<std::string> pathBefore(preview.environment.path());
  filled.resize(env_.size());
  preview.environment.fillOverlay(filled);
  // A PATH that took a secret's value names its program and its script's interpreter only now:
  // they must be the ones the vault was told of.
  if (preview.environment.path() != pathBefore) {
    const std::optional<LocalProgram> filledProgram =
        localProgram(programOnSearchPath(command_, preview.environment.path()), preview.arguments,
                     chosenFolder_);
    if (filledProgram != program ||
        !runsWhatWasAsked(context, filledProgram->path, preview.environment.path())) {
      throw MCPError::connectionFailed(
          serverName_ +
          " was not started: its program is not the one its Vault secrets were "
          "approved for once they are filled in");
    }
  }
  launch.environment = std::move(preview.environment).takeEntries();
  launch.arguments = std::move(preview.arguments);
  launch.program = program->path;
  launch.folder = context.cwd;
  return launch;
}

ChildProcess StdioTransport::spawnChild(FilledLaunch launch) const {
  ChildProcess::Options options;
  options.environment = std::move(launch.environment);
  options.workingDirectory = launch.folder;
  const std::vector<std::string>& args = launch.arguments;
  // The program env would run, run without env: one exec and no start of env's own. Anything
  // that does not start that way (a script without an interpreter line, say) goes through env
  // after all, so every outcome and text stays env's.
  // A launch holding secrets runs the very file the vault was told of.
  if (launch.program) {
    options.executable = *launch.program;
    options.argument0 = command_;
    options.arguments = args;
    try {
      return ChildProcess::spawn(options);
    } catch (const ChildProcessSpawnError&) {
    }
  }
  options.executable = "/usr/bin/env";
  options.argument0.reset();
  // With a path env takes the same file again (a script without an interpreter line runs under
  // the shell) rather than looking the name up anew; one the vault was told of is absolute.
  options.arguments.assign(1, launch.folder ? launch.program.value_or(command_) : command_);
  options.arguments.insert(options.arguments.end(), args.begin(), args.end());
  try {
    return ChildProcess::spawn(options);
  } catch (const ChildProcessSpawnError& error) {
    throw MCPError::connectionFailed("Failed to spawn process " + command_ + ": " +
                                     error.code().message());
  }
}

std::shared_ptr<MessageStream> StdioTransport::start() {
  {
    std::lock_guard lock(mutex_);
    if (session_ || starting_) throw MCPError::connectionFailed("Transport already started");
    starting_ = true;
    closedWhileStarting_ = false;
  }
  auto session = std::make_unique<Session>();
  try {
    // A write to a child that has gone must fail with EPIPE, not end this process.
    ignoreSigpipe();
    FilledLaunch launch = fillReferences();  // may wait for the vault
    const bool onPath = launch.program.has_value();
    session->child = spawnChild(std::move(launch));
    session->stop = std::make_shared<StopSignal>();
    session->input =
        std::make_shared<PipeWriter>(session->child.takeStandardInput(), session->stop);
    session->stream = std::make_shared<MessageStream>();
    session->command = command_;
    session->throughEnv = !onPath;
    session->stderrReader =
        std::thread(readStandardError, session->child.takeStandardError(), session->stop,
                    serverName_, filled_, &session->lastErrorLine);
    if (loop_) {
      auto reader = std::make_shared<LoopOutputReader>(session->child.takeStandardOutput(),
                                                       serverName_ + " stdout", session->stream,
                                                       *loop_, session->outputEnded, serverName_);
      session->loop = loop_;
      session->outputWatch = loop_->watch(reader->fd.get(), [reader] { reader->readable(); });
      reader->watch.store(session->outputWatch);
    } else {
      session->stdoutReader =
          std::thread(readStandardOutput, session->child.takeStandardOutput(), session->stop,
                      session->stream, serverName_ + " stdout", session->outputEnded, serverName_);
    }
  } catch (...) {
    stopSession(std::move(session));
    std::lock_guard lock(mutex_);
    starting_ = false;
    throw;
  }

  std::shared_ptr<MessageStream> stream = session->stream;
  std::unique_lock lock(mutex_);
  starting_ = false;
  if (closedWhileStarting_) {
    lock.unlock();
    stopSession(std::move(session));
    throw MCPError::processNotRunning();
  }
  session_ = std::move(session);
  return stream;
}

std::shared_ptr<PipeWriter> StdioTransport::runningInput(bool checkChild) {
  std::shared_ptr<PipeWriter> input;
  {
    std::lock_guard lock(mutex_);
    if (!session_ || (checkChild && !session_->child.isRunning())) {
      throw MCPError::processNotRunning();
    }
    input = session_->input;
  }
  if (!input) throw MCPError::connectionFailed("Stdin pipe not available");
  return input;
}

namespace {

std::string framedMessage(const std::string& message) {
  if (!isValidUtf8(message)) {
    throw MCPError::connectionFailed("Failed to encode message to UTF-8");
  }
  std::string line;
  line.reserve(message.size() + 1);
  line.append(message);
  line += '\n';
  return line;
}

}  // namespace

void StdioTransport::writeFailed(const std::system_error& error) {
  // The child may have ended between the check and the write; what the caller is told must
  // not depend on which came first. A child that only closed its input runs on, and the
  // write's own error stays.
  if (error.code().value() == EPIPE && childHasEnded()) throw MCPError::processNotRunning();
  throw error;
}

void StdioTransport::send(const std::string& message) {
  const std::shared_ptr<PipeWriter> input = runningInput(true);
  const std::string line = framedMessage(message);
  try {
    input->write(line);
  } catch (const std::system_error& error) {
    writeFailed(error);
  }
}

bool StdioTransport::trySend(const std::string& message,
                             std::function<void(std::exception_ptr)> onLateFailure) {
  // No look at the child first (a system call): a child that has ended refuses the write, which
  // is then reported the same way.
  const std::shared_ptr<PipeWriter> input = runningInput(false);
  const std::string line = framedMessage(message);
  try {
    return input->tryWrite(line, std::move(onLateFailure));
  } catch (const std::system_error& error) {
    writeFailed(error);
  }
  return false;
}

bool StdioTransport::childHasEnded() {
  std::lock_guard lock(mutex_);
  return !session_ || session_->child.isEndingOrEnded();
}

void StdioTransport::close() {
  std::unique_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    session = std::move(session_);
    if (starting_) closedWhileStarting_ = true;
  }
  std::optional<std::string> reason = stopSession(std::move(session));
  if (reason) {
    std::lock_guard lock(mutex_);
    endReason_ = std::move(reason);
  }
}

std::optional<std::string> StdioTransport::endReason() const {
  std::lock_guard lock(mutex_);
  return endReason_;
}

std::string StdioTransport::childEndText(const std::string& command, bool throughEnv,
                                         ChildProcess::Termination ended,
                                         const std::string& lastErrorLine) {
  if (ended.signaled) return "it was ended by signal " + std::to_string(ended.code);
  // env's own way of saying that it found no such program.
  if (ended.code == 127 && throughEnv && lastErrorLine.ends_with("No such file or directory")) {
    return "`" + command + "` was not found" +
           (command.find('/') == std::string::npos ? " on PATH" : "");
  }
  std::string text = "it exited with status " + std::to_string(ended.code);
  if (!lastErrorLine.empty()) text += ": " + lastErrorLine;
  return text;
}

std::optional<std::string> StdioTransport::stopSession(std::unique_ptr<Session> session) {
  if (!session) return std::nullopt;
  // A child that closed its output is on its way out, but may still be writing its last words
  // or closing its streams by hand before it exits (env does both when it finds no program):
  // it is given the moment to end, so its end and why are not lost to a race with this close.
  if (session->child && session->outputEnded->load() && !session->child.isEndingOrEnded()) {
    session->child.endsWithin(kEndAfterOutputLimit);
  }
  // Release the readers and any write blocked on a full pipe, and wait for the readers, so no
  // thread of this transport outlives close().
  if (session->stop) session->stop->trigger();
  if (session->outputWatch != 0) session->loop->unwatch(session->outputWatch);
  if (session->stdoutReader.joinable()) session->stdoutReader.join();
  if (session->stderrReader.joinable()) session->stderrReader.join();
  if (session->stream) session->stream->finish();
  // The input closes when the last writer lets go, which the stop signal makes immediate; a
  // well-behaved child then sees the end of its input and exits.
  session->input.reset();
  // A child that has ended by itself (it has closed its output, or is about to be reaped) is
  // reaped here, so its exit status can say why it went away.
  std::optional<std::string> reason;
  if (session->child && session->child.isEndingOrEnded()) {
    reason = childEndText(session->command, session->throughEnv, session->child.wait(),
                          session->lastErrorLine);
  }
  // SIGTERM now if it still runs, SIGKILL after 2 s, reaped in the background either way.
  session->child.stop(std::chrono::milliseconds(2000));
  return reason;
}

}  // namespace varno
