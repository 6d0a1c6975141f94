#include "VaultBroker/BrokerServer.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "VaultBroker/BrokerError.hpp"
#include "VaultBroker/BrokerWire.hpp"
#include "VaultBroker/SocketIO.hpp"

namespace varno {
namespace {

constexpr int kBacklog = 16;
constexpr auto kAcceptFailurePause = std::chrono::milliseconds(100);

// The peer's pid and uid; -1 and 0 when the kernel cannot tell.
std::pair<std::int32_t, std::uint32_t> peerOf(int connection) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof credentials) {
    return {-1, 0};
  }
  return {credentials.pid, credentials.uid};
}

}  // namespace

// The one answer a connection waits for. Shared by the connection's thread and the reply
// callbacks, which may outlive the server. Settling it also makes `settledFd` readable, so the
// connection's thread can wait for the answer and for its caller hanging up at once.
struct BrokerServer::Exchange {
  std::mutex mutex;
  std::condition_variable settled;
  std::optional<SecretResponse> response;
  bool over = false;
  const int settledFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

  Exchange() = default;
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  ~Exchange() {
    if (settledFd >= 0) ::close(settledFd);
  }

  void finish(std::optional<SecretResponse> answer) {
    {
      std::lock_guard lock(mutex);
      if (over) return;
      response = std::move(answer);
      over = true;
    }
    settled.notify_all();
    if (settledFd >= 0) {
      const std::uint64_t one = 1;
      (void)!::write(settledFd, &one, sizeof one);
    }
  }

  std::optional<SecretResponse> wait() {
    std::unique_lock lock(mutex);
    settled.wait(lock, [this] { return over; });
    return response;
  }

  // Waits until the answer comes or the peer on `connection` hangs up (false, and nothing is
  // answered). A half-closed peer that still reads is not gone. Without an event descriptor (out
  // of descriptors) it only waits for the answer.
  bool waitOrHangUp(int connection) {
    if (settledFd < 0) return true;
    pollfd watched[2] = {{settledFd, POLLIN, 0}, {connection, 0, 0}};
    while (true) {
      {
        std::lock_guard lock(mutex);
        if (over) return true;
      }
      const int polled = ::poll(watched, 2, -1);
      if (polled < 0 && errno == EINTR) continue;
      if (polled < 0) return true;
      if (watched[0].revents != 0) continue;
      if ((watched[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return false;
    }
  }
};

BrokerServer::BrokerServer(std::string socketPath, std::shared_ptr<const CallerVerifier> verifier,
                           Authorize authorize, std::chrono::milliseconds requestIdleLimit)
    : socketPath_(std::move(socketPath)),
      verifier_(std::move(verifier)),
      authorize_(std::move(authorize)),
      requestIdleLimit_(requestIdleLimit) {}

BrokerServer::~BrokerServer() {
  stop();
  std::map<std::uint64_t, std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    // Connections with an answer finish writing it; the others end without one.
    for (const auto& [id, exchange] : exchanges_) exchange->finish(std::nullopt);
    for (const auto& [id, fd] : connectionFds_) {
      if (exchanges_.count(id) == 0) ::shutdown(fd, SHUT_RD);
    }
    threads.swap(connections_);
    finished_.clear();
  }
  for (auto& [id, thread] : threads) thread.join();
}

void BrokerServer::start() {
  std::lock_guard lock(mutex_);
  if (running_) return;

  const std::filesystem::path path(socketPath_);
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  if (socketPath_.size() > BrokerWire::maxSocketPathBytes) {
    throw BrokerError::pathTooLong(socketPath_);
  }
  // A broker that answers there (another run of the application) keeps its socket; what nobody
  // listens on was left by a run that ended and is replaced.
  if (somethingListensAt(socketPath_)) throw BrokerError::inUse(socketPath_);
  ::unlink(socketPath_.c_str());

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw BrokerError::posix("socket", errno);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());
  // Linux gives the socket file the mode of the socket itself (less the umask), so the file
  // never exists with wider access than its owner's.
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    throw BrokerError::posix("bind", error);
  }
  ::chmod(socketPath_.c_str(), S_IRUSR | S_IWUSR);
  struct stat bound {};
  if (::lstat(socketPath_.c_str(), &bound) == 0) boundFile_ = std::pair(bound.st_dev, bound.st_ino);
  if (::listen(fd, kBacklog) != 0) {
    const int error = errno;
    ::close(fd);
    removeBoundFile();
    throw BrokerError::posix("listen", error);
  }
  listenFD_ = fd;
  running_ = true;
  acceptThread_ = std::thread([this, fd] { acceptLoop(fd); });
}

void BrokerServer::stop() {
  int fd;
  std::thread acceptThread;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    fd = std::exchange(listenFD_, -1);
    acceptThread = std::move(acceptThread_);
  }
  changed_.notify_all();
  // A plain close does not wake a thread blocked in accept() on Linux; a shutdown does.
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  if (acceptThread.joinable()) acceptThread.join();
  if (fd >= 0) ::close(fd);
  {
    std::lock_guard lock(mutex_);
    removeBoundFile();
  }
  reapFinished();
}

void BrokerServer::removeBoundFile() {
  if (!boundFile_) return;
  struct stat current {};
  if (::lstat(socketPath_.c_str(), &current) == 0 && S_ISSOCK(current.st_mode) &&
      std::pair(current.st_dev, current.st_ino) == *boundFile_) {
    ::unlink(socketPath_.c_str());
  }
  boundFile_.reset();
}

bool BrokerServer::somethingListensAt(const std::string& path) {
  // Not blocking: a listener that never accepts would otherwise hold the caller (the
  // application's main thread) once its queue is full.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  int result;
  do {
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  // A full queue (EAGAIN) still has a listener behind it.
  return result == 0 || error == EAGAIN || error == EINPROGRESS;
}

bool BrokerServer::isListening() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::size_t BrokerServer::connectionsInFlight() const {
  std::lock_guard lock(mutex_);
  return connectionFds_.size();
}

bool BrokerServer::holdsSocket() const {
  std::lock_guard lock(mutex_);
  if (!running_ || !boundFile_) return false;
  struct stat current {};
  return ::lstat(socketPath_.c_str(), &current) == 0 && S_ISSOCK(current.st_mode) &&
         std::pair(current.st_dev, current.st_ino) == *boundFile_;
}

void BrokerServer::answerWaiting(const SecretResponse& answer) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, exchange] : exchanges_) exchange->finish(answer);
}

void BrokerServer::reapFinished() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    for (const std::uint64_t id : finished_) {
      const auto found = connections_.find(id);
      if (found == connections_.end()) continue;
      ended.push_back(std::move(found->second));
      connections_.erase(found);
    }
    finished_.clear();
  }
  for (auto& thread : ended) thread.join();
}

void BrokerServer::acceptLoop(int listenFd) {
  while (true) {
    reapFinished();
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] {
        return !running_ || connectionFds_.size() < maxConnectionsInFlight || !reading_.empty();
      });
      if (!running_) return;
    }
    const int connection = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR) continue;
      // Out of descriptors and the like: pause rather than spin, but wake at once for stop().
      std::unique_lock lock(mutex_);
      if (changed_.wait_for(lock, kAcceptFailurePause, [this] { return !running_; })) return;
      continue;
    }
    std::unique_lock lock(mutex_);
    // Full: the oldest line still coming after the idle limit gives its slot to this caller. Its
    // thread sees the end of its read, frees the slot and answers nothing; one at a time.
    std::optional<std::uint64_t> givingWay;
    while (running_ && connectionFds_.size() >= maxConnectionsInFlight) {
      if (reading_.empty() || (givingWay && connectionFds_.contains(*givingWay))) {
        changed_.wait(lock);
        continue;
      }
      const auto [oldest, since] = *reading_.begin();
      if (const auto due = since + requestIdleLimit_; std::chrono::steady_clock::now() < due) {
        changed_.wait_until(lock, due);
        continue;
      }
      reading_.erase(reading_.begin());
      givingWay = oldest;
      if (const auto fd = connectionFds_.find(oldest); fd != connectionFds_.end()) {
        ::shutdown(fd->second, SHUT_RDWR);
      }
    }
    if (!running_) {
      ::close(connection);
      return;
    }
    const std::uint64_t id = nextConnection_++;
    try {
      reading_.emplace(id, std::chrono::steady_clock::now());
      connectionFds_.emplace(id, connection);
      connections_.emplace(id, std::thread([this, connection, id] { handle(connection, id); }));
    } catch (...) {
      reading_.erase(id);
      connectionFds_.erase(id);
      ::close(connection);
    }
  }
}

void BrokerServer::handle(int connection, std::uint64_t id) {
  // Whatever happens, the connection is closed and its slot freed.
  struct Done {
    BrokerServer* server;
    int connection;
    std::uint64_t id;
    ~Done() {
      {
        std::lock_guard lock(server->mutex_);
        server->connectionFds_.erase(id);
        server->reading_.erase(id);
        server->exchanges_.erase(id);
        server->finished_.push_back(id);
      }
      ::close(connection);
      server->changed_.notify_all();
    }
  } done{this, connection, id};

  const auto [pid, uid] = peerOf(connection);
  const CallerIdentity caller = verifier_->verify(pid, uid);

  // Bounded by progress: a peer that stops sending gives its slot back after the idle limit,
  // while a long request that keeps arriving (a local program's arguments of megabytes, on a
  // machine too busy to send them quickly) is read whole, up to the line's cap.
  const std::optional<std::string> line =
      SocketIO::readLineWhileSending(connection, requestIdleLimit_);
  {
    std::lock_guard lock(mutex_);
    // A connection that gave its slot to a newer caller was closed: it has no one to answer.
    if (reading_.erase(id) == 0) return;
  }
  if (!line) return;
  const std::optional<SecretRequest> request = SecretRequest::decode(*line);
  if (!request) {
    SocketIO::writeLine(connection, SecretResponse::error("malformed request").encode());
    return;
  }

  auto exchange = std::make_shared<Exchange>();
  {
    std::lock_guard lock(mutex_);
    // A server going away asks nobody any more.
    if (closing_) return;
    exchanges_.emplace(id, exchange);
  }
  auto withdrawal = std::make_shared<RequestWithdrawal>();
  {
    // Dropping the last copy of the reply without calling it ends the wait without an answer.
    std::shared_ptr<void> unanswered(nullptr,
                                     [exchange](void*) { exchange->finish(std::nullopt); });
    Reply reply = [exchange, unanswered](SecretResponse response) {
      exchange->finish(std::move(response));
    };
    try {
      authorize_(*request, caller, std::move(reply), withdrawal);
    } catch (...) {
      exchange->finish(std::nullopt);
    }
  }
  if (!exchange->waitOrHangUp(connection)) {
    // Nobody is left to answer: settle first, so a decision made meanwhile is ignored.
    exchange->finish(std::nullopt);
    withdrawal->withdraw();
    return;
  }
  if (const std::optional<SecretResponse> response = exchange->wait()) {
    SocketIO::writeLine(connection, response->encode());
  }
}

}  // namespace varno
