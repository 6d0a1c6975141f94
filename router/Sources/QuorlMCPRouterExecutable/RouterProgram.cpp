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
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "QuorlMCP/Stdio/StdioLineSplitter.hpp"
#include "QuorlMCP/Vault/AgentFolders.hpp"
#include "QuorlMCPRouterExecutable/InjectedCommand.hpp"
#include "QuorlMCPRouterExecutable/RouterServer.hpp"
#include "QuorlMCPRouterExecutable/RouterStoreWatcher.hpp"
#include "QuorlMCPRouterExecutable/RouterToolTable.hpp"
#include "QuorlMCPRouterExecutable/WorkCountsReport.hpp"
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
  // Input ended before the catalogue was there, with nothing read that asks for an answer: the
  // load still runs on a thread of its own, and ends with the process.
  bool loadLeftRunning = false;
};

// What the loading thread hands the loop. Shared, because a load nobody waits for outlives the
// input loop; `left` is read and written on the loop's thread only.
struct LoadHandOff {
  std::exception_ptr failure;
  bool left = false;
};

// Standard input and the stop signals on the server's event loop, until input ends, cannot be
// read, or a signal comes. Requests are answered on the loop meanwhile.
//
// Input is read from the start, while `load` reads the catalogue on a thread of its own: a
// client's initialize is answered at once, and every other line waits, in its order, until the
// catalogue is there. `loaded` then runs on the loop before those lines are handled. The stop
// signals, the end of input and a read error take effect only after that, so a client sees
// the same answers, log lines and shutdown as if nothing had been read before the load. Input
// that ends before the catalogue while no request waits is the one exception: nobody is left
// to answer, so the router ends without waiting for a load that may take seconds (thousands of
// cached tools, a direct server's harvest); `load` must then stay callable until the process
// ends.
LoopResult runInputLoop(RouterServer& server, int signalFd, const std::function<void()>& load,
                        const std::function<void()>& loaded) {
  EventLoop& loop = server.loop();
  std::optional<LoopResult> result;
  bool catalogReady = false;
  std::vector<std::string> waiting;     // lines read before the catalogue was there
  bool requestWaiting = false;          // one of them is a request
  std::optional<std::string> inputEnd;  // the end of input met meanwhile: empty, or its error
  StdioLineSplitter splitter;
  EventLoop::WatchId input = 0;
  const auto handOff = std::make_shared<LoadHandOff>();
  const auto endInput = [&](std::optional<std::string> error) {
    if (error) mcpLog("[Router] Stdin stream encountered error: " + *error);
    result = LoopResult{LoopEnd::endOfInput};
  };
  const auto readInput = [&] {
    if (result || inputEnd) return;  // a signal came first in this round, or input has ended
    char buffer[65536];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if ((count < 0 && errno != EINTR && errno != EAGAIN) || count == 0) {
      std::optional<std::string> error;
      if (count < 0) error = std::strerror(errno);
      if (catalogReady) {
        endInput(std::move(error));
      } else if (!requestWaiting) {
        // What waits (notifications, lines that do not parse) would only be logged.
        handOff->left = true;
        endInput(std::move(error));
        result->loadLeftRunning = true;
      } else {
        inputEnd = error.value_or("");
        loop.unwatch(input);  // at its end the input stays readable
        input = 0;
      }
      return;
    }
    if (count < 0) return;
    for (std::string& line : splitter.feed(std::string_view(buffer, count))) {
      if (catalogReady) {
        server.handleLine(line);
        continue;
      }
      const RouterServer::EarlyLine early = server.answerBeforeCatalog(line, requestWaiting);
      if (early == RouterServer::EarlyLine::answered) continue;
      requestWaiting = requestWaiting || early == RouterServer::EarlyLine::waitingRequest;
      waiting.push_back(std::move(line));
    }
  };
  try {
    // Standard input closed before start: its number went to the signals' descriptor.
    if (signalFd == STDIN_FILENO) throw std::system_error(EBADF, std::system_category());
    input = loop.watch(STDIN_FILENO, readInput);
  } catch (const std::system_error& error) {
    // No standard input to read at all (closed): the same end as a failed read, once loaded.
    inputEnd = std::strerror(error.code().value());
  }

  EventLoop::WatchId signals = 0;
  // `load` and the hand-off are the thread's own copies: a load that is left outlives this
  // function's frame, which the posted task then never touches.
  std::thread loader([&, load, handOff, eventLoop = &loop] {
    try {
      load();
    } catch (...) {
      handOff->failure = std::current_exception();
    }
    // Runs on the loop's thread, which then either still runs this input loop or left the load.
    eventLoop->post([&, handOff] {
      if (handOff->left) return;
      if (handOff->failure) std::rethrow_exception(handOff->failure);
      loaded();
      catalogReady = true;
      for (const std::string& line : waiting) server.handleLine(line);
      waiting.clear();
      if (inputEnd) endInput(inputEnd->empty() ? std::nullopt : std::move(inputEnd));
      if (signalFd >= 0) {
        signals = loop.watch(signalFd, [&] {
          if (const int number = takeSignal(signalFd)) result = LoopResult{LoopEnd::signal, number};
        });
      }
    });
  });
  try {
    loop.runUntil([&] { return result.has_value(); });
  } catch (...) {
    loader.join();
    throw;
  }
  if (handOff->left) {
    loader.detach();
  } else {
    loader.join();
  }
  if (input != 0) loop.unwatch(input);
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
  // Taken before any thread or child starts, so none of them sees it.
  const std::optional<std::filesystem::path> workCountsFile = takeWorkCountsFile();

  const RouterOptions options = RouterOptions::fromProcess(argc, argv);
  // A client starts its router in the project its agent works in: that folder stays the agent's
  // for every later start given a vault value, whichever program makes it.
  recordOwnAgentFolder();
  if (options.namespaceName) {
    // Children inherit it, as they would a namespace given in the environment: Varno's own
    // management server then adds a server into the namespace its caller sees, and the router
    // it harvests through keeps to that namespace. Set before any thread or child starts.
    ::setenv("AGENT_NAMESPACE", options.namespaceName->c_str(), 1);
  }
  (void)routerTools();
  auto server = std::make_shared<RouterServer>(options, STDOUT_FILENO);
  const StoreManager& store = server->store();

  mcpLog("Loading cached catalog from " + store.routerConfigURL().string());
  if (options.namespaceName) {
    mcpLog("Namespace filter active: \"" + *options.namespaceName + "\"");
  }
  // The watcher must not keep the server alive: it only passes changes on while there is one.
  auto onChange = [weak = std::weak_ptr<RouterServer>(server)] {
    if (auto live = weak.lock()) live->storeChanged();
  };
  // Made before the catalogue is read, so a change written while it loads is not lost: a client
  // answered early (initialize, tools/list) may change the store before the watch starts.
  auto watcher = std::make_unique<RouterStoreWatcher>(store.routerConfigURL(), onChange);
  const LoopResult result = runInputLoop(
      *server, signalFd.get(),
      // However long the first harvest takes, only initialize is answered before it ends.
      [&] { server->orchestrator().loadFromStore(store); },
      [&] {
        watcher->start(server->loop());
        mcpLog("Central MCP router is running (cache-first, lazy spawn, hot-reload).");
        watcher->checkNow();
      });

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
  // A load left running may be harvesting a direct server; its child is not waited for: it
  // dies with this process (every child is started to).
  if (!result.loadLeftRunning) awaitChildrenGone(kChildExitLimit);

#if defined(__SANITIZE_ADDRESS__)
  // Everything is still reachable here, so a leak found now is a real one.
  __lsan_do_leak_check();
#endif
  // The end, without destructors: requests or a load still running use the server and the
  // process's static state, and what it holds (a catalogue of thousands of tools, their index,
  // perhaps still being built) would only be freed piece by piece while the client waits.
  if (workCountsFile) writeWorkCounts(*workCountsFile);
  std::fflush(nullptr);
  mcpLogFlush(std::chrono::seconds(2));
  std::_Exit(0);
}

}  // namespace varno
