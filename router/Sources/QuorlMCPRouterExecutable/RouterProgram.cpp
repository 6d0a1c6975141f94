#include "QuorlMCPRouterExecutable/RouterProgram.hpp"

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "QuorlMCP/Stdio/StdioLineSplitter.hpp"
#include "QuorlMCPRouterExecutable/InjectedCommand.hpp"
#include "QuorlMCPRouterExecutable/RouterServer.hpp"
#include "QuorlMCPRouterExecutable/RouterStoreWatcher.hpp"
#include "QuorlMCPRouterExecutable/RouterToolTable.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"

namespace varno {
namespace {

using Clock = std::chrono::steady_clock;

// SIGINT and SIGTERM are taken from a descriptor by the input loop, never by a handler. They
// are blocked before any thread exists, so every thread inherits the block and none of them
// can be interrupted; children are started with an empty mask.
UniqueFd blockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  UniqueFd fd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
  // Without a descriptor the signals would never arrive: let them end the process as usual.
  if (!fd) ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  return fd;
}

// The signal waiting on the descriptor, or 0.
int takeSignal(int signalFd) {
  signalfd_siginfo info{};
  if (signalFd < 0 || ::read(signalFd, &info, sizeof info) != sizeof info) return 0;
  return static_cast<int>(info.ssi_signo);
}

enum class LoopEnd { endOfInput, signal };

struct LoopResult {
  LoopEnd end;
  int signal = 0;
};

// Standard input and the stop signals on the server's event loop, until input ends, cannot be
// read, or a signal comes. Requests are answered on the loop meanwhile.
LoopResult runInputLoop(RouterServer& server, int signalFd) {
  EventLoop& loop = server.loop();
  std::optional<LoopResult> result;
  StdioLineSplitter splitter;
  const auto readInput = [&] {
    if (result) return;  // a signal came first in this round
    char buffer[65536];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN) return;
      mcpLog(std::string("[Router] Stdin stream encountered error: ") + std::strerror(errno));
      result = LoopResult{LoopEnd::endOfInput};
      return;
    }
    if (count == 0) {
      result = LoopResult{LoopEnd::endOfInput};
      return;
    }
    for (const std::string& line : splitter.feed(std::string_view(buffer, count))) {
      server.handleLine(line);
    }
  };
  EventLoop::WatchId input = 0;
  try {
    // Standard input closed before start: its number went to the signals' descriptor.
    if (signalFd == STDIN_FILENO) throw std::system_error(EBADF, std::system_category());
    input = loop.watch(STDIN_FILENO, readInput);
  } catch (const std::system_error& error) {
    // No standard input to read at all (closed): the same end as a failed read.
    mcpLog(std::string("[Router] Stdin stream encountered error: ") +
           std::strerror(error.code().value()));
    return {LoopEnd::endOfInput};
  }
  EventLoop::WatchId signals = 0;
  if (signalFd >= 0) {
    signals = loop.watch(signalFd, [&] {
      if (const int number = takeSignal(signalFd)) result = LoopResult{LoopEnd::signal, number};
    });
  }
  loop.runUntil([&] { return result.has_value(); });
  loop.unwatch(input);
  if (signals != 0) loop.unwatch(signals);
  return *result;
}

// Lets the requests in hand finish on the loop, up to the limit; a stop signal cuts the wait
// short.
void drainRequests(RouterServer& server, int signalFd) {
  bool stopped = false;
  EventLoop::WatchId signals = 0;
  if (signalFd >= 0 && signalFd != STDIN_FILENO) {
    signals = server.loop().watch(signalFd, [&] { stopped = takeSignal(signalFd) != 0; });
  }
  // Threads end a moment after posting their answers (and a reload posts nothing once done):
  // look at them every 50 ms.
  const auto deadline = Clock::now() + kDrainLimitAtEndOfInput;
  while (!stopped) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    server.loop().runUntil([&] { return stopped || server.requestsInFlight() == 0; },
                           std::min<Clock::duration>(left, std::chrono::milliseconds(50)));
    if (server.requestsInFlight() == 0 && server.threads().running() == 0) break;
  }
  if (signals != 0) server.loop().unwatch(signals);
}

// Waits until every child of this process has been reaped (the process service reaps the
// children that shutdown stopped), up to the limit; the rest are killed as the process ends.
void awaitChildrenGone(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    siginfo_t info{};
    // WNOWAIT: look without reaping; reaping belongs to the process service.
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int runRouterProgram(int argc, char** argv) {
  // Loading thousands of cached tools grows the heap of every loading thread a little at a
  // time, each step a call into the kernel that the other threads wait on; and each large
  // vector is mapped, touched and unmapped anew. Untouched padding costs no memory.
  ::mallopt(M_TOP_PAD, 64 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ignoreSigpipe();
  UniqueFd signalFd = blockStopSignals();

  const RouterOptions options = RouterOptions::fromProcess(argc, argv);
  (void)routerTools();
  auto server = std::make_shared<RouterServer>(options, STDOUT_FILENO);
  const StoreManager& store = server->store();

  mcpLog("Loading cached catalog from " + store.routerConfigURL().string());
  if (options.namespaceName) {
    mcpLog("Namespace filter active: \"" + *options.namespaceName + "\"");
  }
  // Standard input waits until the catalogue is there, however long the first harvest takes.
  server->orchestrator().loadFromStore(store);

  // The watcher must not keep the server alive: it only passes changes on while there is one.
  auto onChange = [weak = std::weak_ptr<RouterServer>(server)] {
    if (auto live = weak.lock()) live->storeChanged();
  };
  auto watcher = std::make_unique<RouterStoreWatcher>(store.routerConfigURL(), onChange);
  watcher->start(server->loop());

  mcpLog("Central MCP router is running (cache-first, lazy spawn, hot-reload).");
  const LoopResult result = runInputLoop(*server, signalFd.get());

  if (result.end == LoopEnd::signal) {
    mcpLog(result.signal == SIGINT
               ? "[Signal] SIGINT received, reaping warm children and exiting..."
               : "[Signal] SIGTERM received, reaping warm children and exiting...");
    watcher->stop();
  } else {
    mcpLog("[Router] Stdin EOF reached, shutting down...");
    watcher->stop();
    drainRequests(*server, signalFd.get());
  }
  watcher.reset();
  // Answers not finished by now are dropped; one being written is finished first, so the
  // client never reads half a line.
  if (server->threads().running() > 0 || server->requestsInFlight() > 0) {
    mcpLog("[Router] Requests still running at exit; their answers are dropped.");
  }
  server->output().closeAfterCurrentLine();
  server->orchestrator().shutdown();
  // Injected commands are children too, with their own groups: they stop with the others.
  InjectedCommand::stopRunning();
  awaitChildrenGone(kChildExitLimit);

  if (server->threads().running() > 0) {
    // Requests still running use the server and the process's static state: end now, without
    // running destructors under them.
    std::fflush(nullptr);
    mcpLogFlush(std::chrono::seconds(2));
    std::_Exit(0);
  }
  server.reset();
  return 0;
}

}  // namespace varno
