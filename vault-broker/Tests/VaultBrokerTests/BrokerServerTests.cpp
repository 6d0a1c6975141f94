#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "QuorlMCP/Vault/VaultBrokerClient.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "VarnoTestSupport/Eventually.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/UnixSocketClient.hpp"
#include "VaultBroker/BrokerClient.hpp"
#include "VaultBroker/BrokerError.hpp"
#include "VaultBroker/BrokerServer.hpp"
#include "VaultBroker/BrokerWire.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

using testing::connectTo;
using testing::eventually;
using testing::exchangeBytes;
using testing::readToClose;

std::size_t threadCount() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// Records what reaches the decision function; answers at once by the request's name, or holds
// the reply for the test when `hold` is set.
class RecordingAuthorizer {
 public:
  BrokerServer::Authorize function() {
    return [this](const SecretRequest& request, const CallerIdentity& caller,
                  BrokerServer::Reply reply, std::shared_ptr<RequestWithdrawal> withdrawal) {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      callers_.push_back(caller);
      withdrawal->onWithdrawn([this] { ++withdrawn_; });
      if (hold_) {
        held_.push_back(std::move(reply));
      } else {
        reply(SecretResponse::ok("value of " + request.name));
      }
    };
  }
  void hold(bool on = true) {
    std::lock_guard lock(mutex_);
    hold_ = on;
  }
  int withdrawnCount() const { return withdrawn_; }
  std::vector<SecretRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<CallerIdentity> callers() const {
    std::lock_guard lock(mutex_);
    return callers_;
  }
  std::size_t heldCount() const {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  BrokerServer::Reply takeHeld() {
    std::lock_guard lock(mutex_);
    BrokerServer::Reply reply = std::move(held_.front());
    held_.erase(held_.begin());
    return reply;
  }

 private:
  mutable std::mutex mutex_;
  std::atomic<int> withdrawn_{0};
  bool hold_ = false;
  std::vector<SecretRequest> requests_;
  std::vector<CallerIdentity> callers_;
  std::vector<BrokerServer::Reply> held_;
};

class BrokerServerTest : public testing::TemporaryHomeTest {
 protected:
  // A server whose idle limit no test meets unless it sets its own: a loaded machine may pause
  // a sender for seconds.
  std::unique_ptr<BrokerServer> makeServer(
      const fs::path& path, std::chrono::milliseconds idleLimit = std::chrono::minutes(5)) {
    return std::make_unique<BrokerServer>(path.string(),
                                          std::make_shared<UntrustedCallerVerifier>(),
                                          authorizer_.function(), idleLimit);
  }

  fs::path path_ = root_ / "broker" / "vault-broker.sock";
  RecordingAuthorizer authorizer_;
};

TEST_F(BrokerServerTest, StartsOverAStaleSocketOnceAndStopRemovesTheFile) {
  fs::create_directories(path_.parent_path());
  writeFileAtomically(path_, "left by a crashed run");
  auto server = makeServer(path_);
  EXPECT_FALSE(server->isListening());
  server->start();
  const auto inode = fs::status(path_).type();
  struct stat first {};
  ASSERT_EQ(::stat(path_.c_str(), &first), 0);
  server->start();
  struct stat second {};
  ASSERT_EQ(::stat(path_.c_str(), &second), 0);
  EXPECT_EQ(inode, fs::file_type::socket);
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_mode & 0777, 0600u);
  EXPECT_TRUE(server->isListening());
  EXPECT_EQ(exchangeBytes(path_, "{\"op\":\"resolve\",\"name\":\"A\"}\n"),
            "{\"status\":\"ok\",\"value\":\"value of A\"}\n");

  server->stop();
  EXPECT_FALSE(server->isListening());
  EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));
  // A stopped server starts again.
  server->start();
  EXPECT_EQ(exchangeBytes(path_, "{\"op\":\"resolve\",\"name\":\"B\"}\n"),
            "{\"status\":\"ok\",\"value\":\"value of B\"}\n");
}

TEST_F(BrokerServerTest, StopLeavesAFileItDidNotBind) {
  fs::create_directories(path_.parent_path());
  writeFileAtomically(path_, "x");
  makeServer(path_)->stop();
  EXPECT_TRUE(fs::exists(path_));
}

// A second run of the application must not take the first one's socket, nor delete it as it
// goes: the agents' calls would find no broker while the first still runs with the vault on.
TEST_F(BrokerServerTest, ALiveBrokersSocketIsNeitherTakenOverNorRemoved) {
  auto first = makeServer(path_);
  first->start();
  struct stat bound {};
  ASSERT_EQ(::stat(path_.c_str(), &bound), 0);

  auto second = makeServer(path_);
  try {
    second->start();
    ADD_FAILURE() << "a live socket was taken over";
  } catch (const BrokerError& error) {
    EXPECT_EQ(error.kind(), BrokerError::Kind::inUse);
    EXPECT_EQ(std::string(error.what()), "another broker is listening on " + path_.string());
  }
  EXPECT_FALSE(second->isListening());
  second.reset();
  struct stat after {};
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, bound.st_ino);
  EXPECT_EQ(exchangeBytes(path_, "{\"op\":\"resolve\",\"name\":\"A\"}\n"),
            "{\"status\":\"ok\",\"value\":\"value of A\"}\n");

  // A socket that replaced this server's file since is another's: it stays.
  auto third = makeServer(root_ / "other.sock");
  third->start();
  fs::rename(root_ / "other.sock", path_);
  first->stop();
  EXPECT_EQ(fs::symlink_status(path_).type(), fs::file_type::socket);
  EXPECT_EQ(exchangeBytes(path_, "{\"op\":\"resolve\",\"name\":\"B\"}\n"),
            "{\"status\":\"ok\",\"value\":\"value of B\"}\n");
}

// A program that listens on the socket but never accepts, its queue full: connecting to it would
// wait for ever, and the check runs on the application's main thread.
TEST_F(BrokerServerTest, AListenerThatNeverAcceptsIsFoundWithoutWaitingForIt) {
  fs::create_directories(path_.parent_path());
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 0), 0);
  std::vector<UniqueFd> queued;
  for (int i = 0; i < 16; ++i) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
    queued.push_back(std::move(fd));
  }

  auto server = makeServer(path_);
  auto started = std::async(std::launch::async, [&] {
    try {
      server->start();
    } catch (const BrokerError& error) {
      return error.kind();
    }
    return BrokerError::Kind::posix;
  });
  // Generous: the answer needs no waiting at all.
  if (started.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    listener.reset();  // lets the blocked connect end, so the test can finish
    started.wait();
    FAIL() << "the check waited for a listener that never accepts";
  }
  EXPECT_EQ(started.get(), BrokerError::Kind::inUse);
  EXPECT_FALSE(server->isListening());
}

// The socket file removed, or replaced by another program's, is no longer this server's: it
// still listens, but no caller reaches it.
TEST_F(BrokerServerTest, HoldsItsSocketOnlyWhileTheFileIsTheOneItBound) {
  auto server = makeServer(path_);
  EXPECT_FALSE(server->holdsSocket());
  server->start();
  EXPECT_TRUE(server->holdsSocket());
  fs::remove(path_);
  EXPECT_TRUE(server->isListening());
  EXPECT_FALSE(server->holdsSocket());

  server->stop();
  server->start();
  EXPECT_TRUE(server->holdsSocket());
  auto other = makeServer(root_ / "other.sock");
  other->start();
  fs::rename(root_ / "other.sock", path_);
  EXPECT_FALSE(server->holdsSocket());
  server->stop();
  EXPECT_FALSE(server->holdsSocket());
}

TEST_F(BrokerServerTest, StartFailuresNameTheirCause) {
  // 103 bytes of path are served; 104 are not.
  const fs::path folder = root_ / "p";
  fs::create_directories(folder);
  const std::size_t fill103 = 103 - (folder.string().size() + 1);
  const fs::path fits = folder / std::string(fill103, 'a');
  const fs::path tooLong = folder / std::string(fill103 + 1, 'a');
  ASSERT_EQ(fits.string().size(), 103u);
  {
    auto server = makeServer(fits);
    server->start();
    EXPECT_EQ(BrokerClient::resolve("A", std::nullopt, fits.string()),
              SecretResponse::ok("value of A"));
  }
  try {
    makeServer(tooLong)->start();
    ADD_FAILURE() << "a 104-byte path was bound";
  } catch (const BrokerError& error) {
    EXPECT_EQ(error.kind(), BrokerError::Kind::pathTooLong);
    EXPECT_STREQ(error.what(), ("socket path too long for sun_path: " + tooLong.string()).c_str());
  }
  EXPECT_EQ(BrokerClient::resolve("A", std::nullopt, tooLong.string()),
            SecretResponse::error("path too long"));

  // A folder that cannot be made (a file stands in its place) fails the bind.
  writeFileAtomically(root_ / "file", "x");
  auto blocked = makeServer(root_ / "file" / "vault-broker.sock");
  try {
    blocked->start();
    ADD_FAILURE() << "bound below a file";
  } catch (const BrokerError& error) {
    EXPECT_STREQ(error.what(), "bind failed: Not a directory");
  }
  EXPECT_FALSE(blocked->isListening());
  EXPECT_EQ(BrokerClient::resolve("A", std::nullopt, (root_ / "none.sock").string()),
            SecretResponse::error("connect: " + std::to_string(ENOENT)));
}

TEST_F(BrokerServerTest, BadRequestsAreAnsweredWithoutAskingAndSilentPeersGetNothing) {
  auto server = makeServer(path_);
  server->start();
  const std::string malformed = "{\"status\":\"error\",\"reason\":\"malformed request\"}\n";
  EXPECT_EQ(exchangeBytes(path_, "\n"), malformed);
  EXPECT_EQ(exchangeBytes(path_, "{\"op\":\"resolve\"}\n"), malformed);
  EXPECT_EQ(exchangeBytes(path_, "not json\n"), malformed);
  EXPECT_EQ(exchangeBytes(path_, ""), "");

  // More than a line's bytes without a line feed: answered once the line's bytes are read.
  const UniqueFd big = connectTo(path_);
  std::thread writer([&] {
    const std::string bytes(BrokerWire::maxLineBytes + 4464, 'x');
    (void)::send(big.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  });
  EXPECT_EQ(readToClose(big), malformed);
  writer.join();
  EXPECT_TRUE(authorizer_.requests().empty());
}

TEST_F(BrokerServerTest, RequestsReachTheDecisionUnchangedWithThePeersIdentity) {
  auto server = makeServer(path_);
  server->start();
  exchangeBytes(path_, R"({"op":"list","name":"A","server":"gh","command":"ls","cwd":"/w"})"
                       "\n");
  ASSERT_EQ(authorizer_.requests().size(), 1u);
  EXPECT_EQ(authorizer_.requests()[0], SecretRequest("A", "gh", "list", "ls", "/w"));
  EXPECT_EQ(authorizer_.callers()[0],
            (CallerIdentity{::getpid(), static_cast<std::uint32_t>(::geteuid()), false, {}}));
}

TEST_F(BrokerServerTest, AnswersComeWhenReplyIsCalledEvenAfterStop) {
  authorizer_.hold();
  auto server = makeServer(path_);
  server->start();
  const UniqueFd waiting = connectTo(path_);
  const UniqueFd dropped = connectTo(path_);
  ASSERT_TRUE(writeAll(waiting.get(), "{\"op\":\"resolve\",\"name\":\"A\"}\n"));
  ASSERT_TRUE(eventually([&] { return authorizer_.heldCount() == 1; }));
  ASSERT_TRUE(writeAll(dropped.get(), "{\"op\":\"resolve\",\"name\":\"B\"}\n"));
  ASSERT_TRUE(eventually([&] { return authorizer_.heldCount() == 2; }));

  server->stop();
  BrokerServer::Reply reply = authorizer_.takeHeld();
  std::thread([reply] { reply(SecretResponse::denied("Denied in Varno")); }).join();
  reply(SecretResponse::ok("second call ignored"));
  EXPECT_EQ(readToClose(waiting), "{\"status\":\"denied\",\"reason\":\"Denied in Varno\"}\n");
  // A reply dropped without an answer closes the connection without one.
  authorizer_.takeHeld();
  EXPECT_EQ(readToClose(dropped), "");
}

TEST_F(BrokerServerTest, NoThreadOutlivesTheServer) {
  const std::size_t before = threadCount();
  {
    authorizer_.hold();
    auto server = makeServer(path_);
    server->start();
    std::vector<UniqueFd> clients;
    for (int i = 0; i < 5; ++i) {
      clients.push_back(connectTo(path_));
      ASSERT_TRUE(writeAll(clients.back().get(), "{\"op\":\"resolve\",\"name\":\"A\"}\n"));
    }
    clients.push_back(connectTo(path_));  // still sending its request line
    ASSERT_TRUE(eventually([&] { return authorizer_.heldCount() == 5; }));
    server->stop();
  }
  EXPECT_EQ(threadCount(), before);
}

TEST_F(BrokerServerTest, PeersThatStopSendingAreClosedAtTheIdleLimitAndStarveNobody) {
  // Every slot taken by a peer that sent the start of a line and then nothing.
  auto server = makeServer(path_, std::chrono::milliseconds(400));
  server->start();
  std::atomic<int> closedByServer{0};
  std::vector<std::thread> stalled;
  for (std::size_t i = 0; i < BrokerServer::maxConnectionsInFlight; ++i) {
    stalled.emplace_back([&] {
      const UniqueFd fd = connectTo(path_);
      if (::send(fd.get(), "{", 1, MSG_NOSIGNAL) != 1) return;
      // Waits for the server to close the connection, with nothing answered.
      if (readToClose(fd).empty()) ++closedByServer;
    });
  }
  // A good request still gets its answer, once the stalled peers' time is up.
  EXPECT_EQ(BrokerClient::resolve("A", std::nullopt, path_.string()),
            SecretResponse::ok("value of A"));
  for (auto& peer : stalled) peer.join();
  EXPECT_EQ(closedByServer.load(), static_cast<int>(BrokerServer::maxConnectionsInFlight));
  EXPECT_EQ(authorizer_.requests().size(), 1u);
}

// Peers that keep a line coming forever, a byte at a time and each well within the idle limit,
// cannot hold every slot: once the oldest of them has trickled for the idle limit, a good request
// takes its slot and is answered while the rest still send.
TEST_F(BrokerServerTest, PeersThatTrickleForeverStarveNobody) {
  const std::chrono::milliseconds idleLimit(1000);
  auto server = makeServer(path_, idleLimit);
  server->start();
  std::atomic<bool> stop{false};
  std::atomic<int> closedByServer{0};
  std::atomic<int> ended{0};
  std::vector<std::thread> trickling;
  for (std::size_t i = 0; i < BrokerServer::maxConnectionsInFlight; ++i) {
    trickling.emplace_back([&] {
      const UniqueFd fd = connectTo(path_);
      // A byte a fifth of the idle limit apart, for as long as the test lasts (a minute at most,
      // so a broker that never answers fails the test rather than holding it).
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (!stop && std::chrono::steady_clock::now() < until) {
        if (::send(fd.get(), " ", 1, MSG_NOSIGNAL) != 1) {
          ++closedByServer;
          break;
        }
        std::this_thread::sleep_for(idleLimit / 5);
      }
      ++ended;
    });
  }
  ASSERT_TRUE(eventually([&] {
    return server->connectionsInFlight() == BrokerServer::maxConnectionsInFlight;
  }));
  EXPECT_EQ(BrokerClient::resolve("A", std::nullopt, path_.string()),
            SecretResponse::ok("value of A"));
  // Answered while the trickling peers were still at it: one of them gave way.
  EXPECT_LE(ended.load(), 1);
  EXPECT_EQ(BrokerClient::resolve("B", std::nullopt, path_.string()),
            SecretResponse::ok("value of B"));
  stop = true;
  for (auto& peer : trickling) peer.join();
  EXPECT_LE(closedByServer.load(), 2);
  EXPECT_EQ(authorizer_.requests().size(), 2u);
}

// The limit is on a pause, not on the whole line: a request that keeps coming in pieces, each
// well within the limit, is read whole and answered though it takes longer than the limit in
// all (a request of megabytes sent by a router on a loaded machine).
TEST_F(BrokerServerTest, ALineThatKeepsComingIsReadWholeHoweverLongItTakes) {
  const std::chrono::milliseconds idleLimit(1000);
  auto server = makeServer(path_, idleLimit);
  server->start();
  const std::string request = R"({"op":"resolve","name":"SLOW","server":"gh"})"
                              "\n";
  const UniqueFd fd = connectTo(path_);
  const std::size_t pieces = 8;
  const auto pause = idleLimit / 5;
  const auto started = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::size_t from = request.size() * i / pieces;
    const std::size_t to = request.size() * (i + 1) / pieces;
    ASSERT_TRUE(writeAll(fd.get(), request.substr(from, to - from)));
    if (i + 1 < pieces) std::this_thread::sleep_for(pause);
  }
  // Longer than the limit in all, or the test shows nothing.
  ASSERT_GT(std::chrono::steady_clock::now() - started, idleLimit);
  EXPECT_EQ(readToClose(fd), "{\"status\":\"ok\",\"value\":\"value of SLOW\"}\n");
  ASSERT_EQ(authorizer_.requests().size(), 1u);
  EXPECT_EQ(authorizer_.requests()[0], SecretRequest("SLOW", "gh"));
}

TEST_F(BrokerServerTest, CallersThatHangUpWithdrawTheirRequestAndFreeTheirSlot) {
  authorizer_.hold();
  auto server = makeServer(path_);
  server->start();
  for (std::size_t i = 0; i < BrokerServer::maxConnectionsInFlight; ++i) {
    const UniqueFd fd = connectTo(path_);
    ASSERT_TRUE(writeAll(fd.get(), "{\"op\":\"resolve\",\"name\":\"A\"}\n"));
    ASSERT_TRUE(eventually([&] { return authorizer_.heldCount() == i + 1; }));
  }
  ASSERT_TRUE(eventually([&] {
    return authorizer_.withdrawnCount() == static_cast<int>(BrokerServer::maxConnectionsInFlight);
  }));
  // A decision that comes after the caller went is dropped quietly.
  authorizer_.takeHeld()(SecretResponse::ok("too late"));

  // Every slot is free again: the next caller is read and answered.
  authorizer_.hold(false);
  EXPECT_EQ(BrokerClient::resolve("B", std::nullopt, path_.string()),
            SecretResponse::ok("value of B"));

  // A caller that only closes its sending side still waits for its answer.
  authorizer_.hold();
  const UniqueFd halfClosed = connectTo(path_);
  ASSERT_TRUE(writeAll(halfClosed.get(), "{\"op\":\"resolve\",\"name\":\"C\"}\n"));
  ::shutdown(halfClosed.get(), SHUT_WR);
  ASSERT_TRUE(
      eventually([&] { return authorizer_.heldCount() == BrokerServer::maxConnectionsInFlight; }));
  BrokerServer::Reply last;
  while (authorizer_.heldCount() > 0) last = authorizer_.takeHeld();
  last(SecretResponse::ok("value of C"));
  EXPECT_EQ(readToClose(halfClosed), "{\"status\":\"ok\",\"value\":\"value of C\"}\n");
  EXPECT_EQ(authorizer_.withdrawnCount(), static_cast<int>(BrokerServer::maxConnectionsInFlight));
}

TEST_F(BrokerServerTest, TheRoutersClientGetsTheValue) {
  auto server = makeServer(BrokerWire::defaultSocketPath());
  server->start();
  EXPECT_EQ(VaultBrokerClient::resolve("GITHUB_TOKEN", {.server = "github"}, 120),
            "value of GITHUB_TOKEN");
  EXPECT_EQ(authorizer_.requests().at(0), SecretRequest("GITHUB_TOKEN", "github"));
}

// A local program's arguments of megabytes reach the decision whole, up to the line the broker
// reads; a request past it the router does not send: it names its length, and nobody is asked.
TEST_F(BrokerServerTest, TheRoutersLongestRequestArrivesWholeAndALongerOneIsNamedByItsLength) {
  auto server = makeServer(BrokerWire::defaultSocketPath());
  server->start();
  const std::size_t overhead =
      compactJson(AnyCodable{{"op", "resolve"}, {"name", "K"}, {"arguments", ""}}).size();
  for (const std::size_t length :
       {std::size_t{64 * 1024}, std::size_t{1024 * 1024}, BrokerWire::maxLineBytes - overhead}) {
    SCOPED_TRACE(length);
    const std::string arguments(length, 'a');
    const VaultBrokerClient::Answer answer =
        VaultBrokerClient::ask("K", {.arguments = arguments}, 120);
    EXPECT_EQ(answer.value, "value of K");
    ASSERT_FALSE(authorizer_.requests().empty());
    EXPECT_EQ(authorizer_.requests().back().arguments, arguments);
  }
  const std::size_t asked = authorizer_.requests().size();
  const std::size_t longer = BrokerWire::maxLineBytes + 1;
  const VaultBrokerClient::Answer refused =
      VaultBrokerClient::ask("K", {.arguments = std::string(longer - overhead, 'a')}, 120);
  EXPECT_EQ(refused.value, std::nullopt);
  EXPECT_EQ(refused.failure, "the request for it is " + std::to_string(longer) +
                                 " bytes long, more than the " +
                                 std::to_string(BrokerWire::maxLineBytes) + " Varno reads");
  EXPECT_EQ(authorizer_.requests().size(), asked);
}

}  // namespace
}  // namespace varno
