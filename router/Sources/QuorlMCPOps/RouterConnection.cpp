/*
 * Finds the router program and makes one JSON-RPC request through a router process started just
 * for it. The request goes down the child's standard input after the handshake messages, and its
 * output is read line by line until the answer with the matching id arrives. A second thread
 * drains the log meanwhile, keeping its tail for the error message. Closing the input then tells
 * the router to finish, and the log thread is joined once the router has ended or been stopped.
 */
#include "QuorlMCPOps/RouterConnection.hpp"

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "QuorlMCP/Stdio/ChildProcess.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"

namespace varno {
namespace {

constexpr const char* kRouterName = "quorl-mcp-router";
// Must differ from the id of the initialize message, 1, since the answer is picked out by id
// alone.
constexpr std::int64_t kCallId = 2;
constexpr std::size_t kLogTailBytes = 2000;

bool isExecutableFile(const std::filesystem::path& path) {
  // With an error code, a path that is missing or cannot be examined counts as not executable
  // instead of throwing. The file type is checked too because directories can also pass the X_OK
  // test.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::string lastBytes(const std::string& text, std::size_t count) {
  return text.size() <= count ? text : text.substr(text.size() - count);
}

// The next line of the router's output, without its line feed; nullopt at its end.
std::optional<std::string> readLine(int fd, std::string& buffer) {
  char chunk[65536];
  for (;;) {
    // One read may bring several lines or part of one, so the buffer is searched before reading
    // again and keeps what follows the line feed for the next call.
    const std::size_t end = buffer.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      return line;
    }
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    // A read error counts as the end too, and text left in the buffer without a line feed is not
    // returned.
    if (count <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(count));
  }
}

}  // namespace

std::filesystem::path RouterConnection::locateRouter() {
  // The installed router wins over one lying beside the running program.
  const std::filesystem::path installed = homeFolder() / ".agent" / "bin" / kRouterName;
  if (isExecutableFile(installed)) return installed;
  const std::filesystem::path self = runningExecutable();
  const std::filesystem::path beside =
      self.empty() ? std::filesystem::path() : self.parent_path() / kRouterName;
  if (!beside.empty() && isExecutableFile(beside)) return beside;
  throw RouterConnectionError("Cannot find the Varno router: neither " + installed.string() +
                              (beside.empty() ? "" : " nor " + beside.string()) +
                              " is an executable file. Open the Varno app to install it.");
}

JSONRPCResponse RouterConnection::callTool(const std::filesystem::path& router,
                                           const std::string& tool, const AnyCodable& arguments) {
  return request(router, "tools/call", {{"name", tool}, {"arguments", arguments}});
}

JSONRPCResponse RouterConnection::request(const std::filesystem::path& router,
                                          const std::string& method, const AnyCodable& params) {
  ChildProcess::Options options;
  options.executable = router.string();
  options.standardInput = ChildProcess::Stdio::pipe;
  options.standardOutput = ChildProcess::Stdio::pipe;
  options.standardError = ChildProcess::Stdio::pipe;
  ChildProcess child;
  try {
    child = ChildProcess::spawn(options);
  } catch (const std::exception& error) {
    throw RouterConnectionError("Cannot start the Varno router " + router.string() + ": " +
                                error.what());
  }
  UniqueFd input = child.takeStandardInput();
  UniqueFd output = child.takeStandardOutput();
  UniqueFd errors = child.takeStandardError();

  // The router logs as it works; keep reading so it never blocks on a full pipe, and keep
  // the text for a failure message.
  std::mutex logMutex;
  // Shared with the reader thread, so it is touched under logMutex.
  std::string log;
  std::thread logReader([&] {
    char chunk[16384];
    // Ends when the error pipe does, which takes every holder of its write end to close it, or on
    // a read error other than an interruption.
    for (ssize_t count; (count = ::read(errors.get(), chunk, sizeof chunk)) != 0;) {
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) break;
      std::lock_guard lock(logMutex);
      // Only the tail is kept, however much the router logs: 1900 bytes held plus 300 new ones
      // make 2200, of which the first 200 go.
      log = lastBytes(log + std::string(chunk, static_cast<std::size_t>(count)), kLogTailBytes);
    }
  });

  const AnyCodable initialize = {{"jsonrpc", "2.0"},
                                 {"id", 1},
                                 {"method", "initialize"},
                                 {"params",
                                  {{"protocolVersion", "2024-11-05"},
                                   {"capabilities", AnyCodable::object()},
                                   {"clientInfo", {{"name", "varno-cli"}, {"version", "1.0.0"}}}}}};
  const AnyCodable initialized = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
  // All three messages are written together, without waiting for the answer to initialize; their
  // order in the text is what puts the handshake before the call.
  const AnyCodable call = {
      {"jsonrpc", "2.0"}, {"id", kCallId}, {"method", method}, {"params", params}};
  // A router that died at once makes these writes fail; its output then ends and says so.
  (void)writeAll(input.get(), compactJson(initialize) + "\n" + compactJson(initialized) + "\n" +
                                  compactJson(call) + "\n");

  std::optional<JSONRPCResponse> response;
  std::string buffer;
  // Waits as long as the router keeps its output open. The answer to initialize, notifications and
  // lines that do not decode are passed over.
  while (auto line = readLine(output.get(), buffer)) {
    try {
      const JSONRPCMessage message = JSONRPCMessage::decodeLine(*line);
      if (const JSONRPCResponse* reply = message.response();
          reply && reply->id == JSONRPCID(kCallId)) {
        response = *reply;
        break;
      }
    } catch (const std::exception&) {
      // Not ours to judge: only the answer to our call matters.
    }
  }

  // End of our input lets the router stop its children and exit.
  input.reset();
  // The router gets up to ten seconds to exit by itself, checked every 20 ms, before it is
  // stopped.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (child.isRunning() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (child.isRunning()) child.stop(std::chrono::milliseconds(1000));
  // Held until now so that whatever the router writes while shutting down does not meet a closed
  // pipe.
  output.reset();
  // Must come before the log is used, so the message includes the router's last words, and before
  // errors and log go out of scope, since the thread refers to both.
  logReader.join();

  if (!response) {
    std::lock_guard lock(logMutex);
    throw RouterConnectionError("The Varno router ended without answering." +
                                (log.empty() ? std::string() : " Its last log lines:\n" + log));
  }
  return *response;
}

}  // namespace varno
