#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "VaultBroker/CallerVerifier.hpp"
#include "VaultBroker/RequestWithdrawal.hpp"
#include "VaultBroker/SecretRequest.hpp"
#include "VaultBroker/SecretResponse.hpp"

namespace varno {

// The listening side of the vault broker: a Unix-domain socket (mode 0600) where each
// connection sends one request line and gets one answer line. For every connection the server
// learns the peer's process and user (SO_PEERCRED), asks the verifier who it is before reading
// anything, reads the request line and hands request and identity to `authorize`, which answers
// through `reply` whenever it likes and from any thread. It knows nothing of secrets or grants.
//
// One thread accepts; one thread per connection reads the request line, waits for the reply
// without a time limit, writes and closes. The read is bounded by progress, not by its total
// time: a peer that sends nothing for the idle limit (10 s unless set) is closed unanswered, one
// that keeps sending is read to the line's end or its cap (BrokerWire::maxLineBytes), so a
// request of megabytes on a loaded machine is still answered. While it waits, a caller that
// hangs up has its request withdrawn and its slot freed at once. At most 64 connections are in
// flight. Beyond that, a new caller takes the slot of the oldest connection still reading its
// line once that one has been at it for the idle limit, which is closed unanswered: peers that
// trickle their lines forever cannot hold every slot, and a request sent whole, read at once
// (however busy the machine, within the idle limit), never gives way. Until then, and when every
// connection waits for its answer, the accept loop waits for a free slot.
class BrokerServer {
 public:
  // Answers one request. Call it once; later calls are ignored. When every copy is dropped
  // without a call, the connection is closed without an answer.
  using Reply = std::function<void(SecretResponse)>;
  // `withdrawal` tells when the caller hangs up before its reply; a reply after that is ignored.
  using Authorize = std::function<void(const SecretRequest& request, const CallerIdentity& caller,
                                       Reply reply, std::shared_ptr<RequestWithdrawal> withdrawal)>;

  static constexpr std::size_t maxConnectionsInFlight = 64;
  static constexpr std::chrono::milliseconds defaultRequestIdleLimit{10000};

  // `requestIdleLimit`: how long a connection may send nothing of its request line.
  BrokerServer(std::string socketPath, std::shared_ptr<const CallerVerifier> verifier,
               Authorize authorize,
               std::chrono::milliseconds requestIdleLimit = defaultRequestIdleLimit);
  // Stops; connections that have their answer finish writing it, those still reading or waiting
  // for their reply are closed without one, and every thread is joined.
  ~BrokerServer();
  BrokerServer(const BrokerServer&) = delete;
  BrokerServer& operator=(const BrokerServer&) = delete;

  // Creates the socket's folder, replaces whatever is at the path unless something listens
  // there (another broker keeps its socket: BrokerError inUse), binds, listens and starts
  // accepting. Does nothing while running. Throws BrokerError; a failed start leaves the
  // server stopped.
  void start();

  // Stops accepting and removes the socket file this server bound, and only that one (the same
  // file, not whatever took its path since). Connections already accepted keep going and still
  // get their answers.
  void stop();

  bool isListening() const;
  // How many connections hold a slot now (reading, waiting for their answer or writing it).
  std::size_t connectionsInFlight() const;
  // Whether it listens and the socket file at its path is still the one it bound: another
  // program may have removed it or put its own in its place, and then no caller reaches this
  // server however long it listens.
  bool holdsSocket() const;

  // Answers every connection that waits for its reply now with `answer` (an owner going away
  // says so); later replies to those connections are ignored.
  void answerWaiting(const SecretResponse& answer);
  const std::string& socketPath() const { return socketPath_; }

 private:
  struct Exchange;

  void acceptLoop(int listenFd);
  void handle(int connection, std::uint64_t id);
  // Joins the connection threads that have ended.
  void reapFinished();
  // Unlinks the socket file when it is still the one this server bound. Holds mutex_.
  void removeBoundFile();
  // Whether something listens on the socket at `path`; never waits for it to accept (a
  // listener whose queue is full counts as listening).
  static bool somethingListensAt(const std::string& path);

  const std::string socketPath_;
  const std::shared_ptr<const CallerVerifier> verifier_;
  const Authorize authorize_;
  const std::chrono::milliseconds requestIdleLimit_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int listenFD_ = -1;
  // The device and inode of the socket file this server bound, while it is there to remove.
  std::optional<std::pair<dev_t, ino_t>> boundFile_;
  bool running_ = false;
  bool closing_ = false;
  std::thread acceptThread_;

  // The connections in flight: their threads, descriptors and the reply each one waits for.
  std::uint64_t nextConnection_ = 1;
  std::map<std::uint64_t, std::thread> connections_;
  std::map<std::uint64_t, int> connectionFds_;
  std::map<std::uint64_t, std::shared_ptr<Exchange>> exchanges_;
  // The connections still reading their request line, oldest first (ids only grow), with when
  // each was accepted.
  std::map<std::uint64_t, std::chrono::steady_clock::time_point> reading_;
  std::vector<std::uint64_t> finished_;
};

}  // namespace varno
