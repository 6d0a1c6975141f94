#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "QuorlMCP/Client/MCPClient.hpp"
#include "QuorlMCP/Http/HTTPClientTransport.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "VarnoTestSupport/JsonFields.hpp"
#include "VarnoTestSupport/TemporaryHome.hpp"
#include "VarnoTestSupport/TestPeers.hpp"

extern char** environ;

namespace varno {
namespace {

using testing::element;
using testing::field;

using namespace std::chrono_literals;

// A port nobody listens on right now (the server binds it a moment later).
int freePort() {
  UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// How long the peer may take to start, and to answer one message: node on a loaded machine is
// slow to load the server's modules, and this test sets its own limits rather than the helpers'.
constexpr auto kPeerWait = 120s;

// server-everything in streamable HTTP mode on a free port, stopped with the object. The port is
// only free when it was probed: another program may take it before the server binds it, and
// the server then fails to start and is started again on another.
class EverythingServer {
 public:
  explicit EverythingServer(const std::filesystem::path& script) {
    for (int attempt = 0; attempt < 5 && !listening_; ++attempt) {
      stop();
      port_ = freePort();
      start(script);
    }
  }

  ~EverythingServer() { stop(); }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }
  bool isListening() const { return listening_; }

 private:
  void start(const std::filesystem::path& script) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);
    const std::string portVariable = "PORT=" + std::to_string(port_);
    std::vector<std::string> arguments = {"/usr/bin/env", portVariable, "node", script.string(),
                                          "streamableHttp"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, "/usr/bin/env", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("could not start node");
    writeEnd.reset();
    waitUntilListening(readEnd.get());
  }

  void stop() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // Reads what the server says until it listens, or ends (a port taken meanwhile), or the wait
  // is over.
  void waitUntilListening(int fd) {
    const std::string ready = "listening on port " + std::to_string(port_);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + kPeerWait;
    while (output.find(ready) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd waiting{fd, POLLIN, 0};
      if (::poll(&waiting, 1, 500) <= 0) continue;
      char buffer[1024];
      const ssize_t count = ::read(fd, buffer, sizeof buffer);
      if (count <= 0) break;
      output.append(buffer, count);
    }
    listening_ = output.find(ready) != std::string::npos;
  }

  int port_ = 0;
  pid_t pid_ = -1;
  bool listening_ = false;
};

// The next message whose id is `id`, skipping notifications the server sends in between.
AnyCodable replyWithId(MessageStream& stream, int id) {
  for (;;) {
    auto pending = std::async(std::launch::async, [&] { return stream.next(); });
    if (pending.wait_for(kPeerWait) != std::future_status::ready) {
      stream.finish();
      pending.get();
      ADD_FAILURE() << "no reply with id " << id;
      return nullptr;
    }
    const auto message = pending.get();
    if (!message) {
      ADD_FAILURE() << "the stream ended before the reply with id " << id;
      return nullptr;
    }
    const AnyCodable json = parseJson(*message);
    if (json.contains("id") && json["id"] == id) return json;
  }
}

// One server for the suite: it keeps a session per transport, so the tests stay apart.
class ServerEverythingOverHttp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (const auto script = testing::serverEverythingScript()) {
      server_ = std::make_unique<EverythingServer>(*script);
    }
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (!server_) GTEST_SKIP() << "test peers not installed";
    ASSERT_TRUE(server_->isListening());
  }

  static std::unique_ptr<EverythingServer> server_;
  testing::TemporaryHome home_{testing::separateAgentHome()};
};

std::unique_ptr<EverythingServer> ServerEverythingOverHttp::server_;

TEST_F(ServerEverythingOverHttp, RawExchangeKeepsOneSession) {
  HTTPClientTransport transport("everything", server_->url(), {});
  auto stream = transport.start();

  transport.send(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05",)"
      R"("capabilities":{},"clientInfo":{"name":"QuorlMCPHarvest-everything","version":"1.0.0"}}})");
  const AnyCodable initialized = replyWithId(*stream, 1);
  EXPECT_TRUE(initialized.contains("result")) << initialized;
  const auto sessionId = transport.sessionId();
  ASSERT_TRUE(sessionId.has_value());
  EXPECT_FALSE(sessionId->empty());

  // Accepted with 202; every later request only works with the session id sent back.
  transport.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  transport.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  const AnyCodable listed = replyWithId(*stream, 2);
  bool hasEcho = false;
  for (const auto& tool : field(field(listed, "result"), "tools")) {
    hasEcho = hasEcho || (tool.is_object() && tool.value("name", "") == "echo");
  }
  EXPECT_TRUE(hasEcho) << listed;

  transport.send(
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":{"message":"hi"}}})");
  const AnyCodable called = replyWithId(*stream, 3);
  EXPECT_EQ(field(element(field(field(called, "result"), "content"), 0), "text"), "Echo: hi")
      << called;
  EXPECT_EQ(transport.sessionId(), sessionId);

  transport.close();
  EXPECT_EQ(stream->next(), std::nullopt);
}

TEST_F(ServerEverythingOverHttp, ClientConnectsListsToolsAndCallsEcho) {
  const auto deadline = MCPClient::Clock::now() + kPeerWait;
  MCPClient client(std::make_shared<HTTPClientTransport>("everything", server_->url(),
                                                         std::map<std::string, std::string>{}),
                   "QuorlMCPOneshot-everything", "1.0.0");
  client.connect(deadline);

  const auto tools = client.listTools(deadline);
  EXPECT_TRUE(std::any_of(tools.begin(), tools.end(),
                          [](const MCPTool& tool) { return tool.name == "echo"; }));

  const auto result = client.callTool("echo", AnyCodable{{"message", "hi"}}, deadline);
  ASSERT_EQ(result.content.size(), 1u);
  EXPECT_EQ(result.content[0]["text"], "Echo: hi");
  EXPECT_NE(result.isError, std::optional<bool>(true));
  client.close();
}

}  // namespace
}  // namespace varno
