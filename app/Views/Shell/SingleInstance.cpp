#include "Views/Shell/SingleInstance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Managers/Support/AppLog.hpp"

namespace varno {
namespace {

// A Unix-domain address for `path`, or nothing when the path does not fit.
std::optional<sockaddr_un> addressOf(const std::filesystem::path& path) {
  const std::string text = path.string();
  sockaddr_un address{};
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, text.data(), text.size());
  return address;
}

// How long a later start waits for the first to take its request. A first Varno that holds the
// socket but takes nothing (stopped, or stuck) fills its queue; a start must not hang on it.
constexpr std::chrono::milliseconds kRequestWait{2000};
// How long a later start listens for the first's answer once its request is in: a first that
// quits closes its socket with the request unread, which a start hears at once; one that runs
// answers when its event loop gets to it, which a start need not wait for.
constexpr std::chrono::milliseconds kAnswerWait{250};
constexpr char kShown[] = "shown\n";

enum class Reach {
  connected,
  // Nothing listens there (a first that quits has closed its socket).
  nobodyListens,
  // It listens but took nothing in time.
  noAnswer,
};

// Connects without blocking: while the first start's queue is full, tries again until `wait` is
// over.
Reach connectWithin(int socket, const sockaddr_un& address, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return Reach::connected;
    }
    const int error = errno;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (error == EINPROGRESS) {
      pollfd waiting{socket, POLLOUT, 0};
      int failure = 0;
      socklen_t length = sizeof failure;
      return ::poll(&waiting, 1, int(std::max<std::int64_t>(left.count(), 0))) == 1 &&
                     ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 &&
                     failure == 0
                 ? Reach::connected
                 : Reach::noAnswer;
    }
    if (error != EAGAIN && error != EINTR) return Reach::nobodyListens;
    if (left.count() <= 0) return Reach::noAnswer;
    ::poll(nullptr, 0, int(std::min<std::int64_t>(left.count(), 20)));
  }
}

enum class Asked {
  // It runs: it shows its window, now or when its event loop gets to it.
  shown,
  // It quits: nobody takes the request.
  quitting,
};

// Asks the first start, through its socket, to show its window.
Asked askToShow(const std::optional<sockaddr_un>& address) {
  UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // Without a way to ask, it is taken to run, as it most likely does.
  if (!address || !connection) return Asked::shown;
  const Reach reach = connectWithin(connection.get(), *address, kRequestWait);
  if (reach == Reach::nobodyListens) return Asked::quitting;
  if (reach == Reach::noAnswer) return Asked::shown;
  static constexpr char request[] = "raise\n";
  if (::send(connection.get(), request, sizeof request - 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
    return errno == EAGAIN ? Asked::shown : Asked::quitting;
  }
  // Closed unread, the request was dropped by a first that quits.
  pollfd answer{connection.get(), POLLIN, 0};
  if (::poll(&answer, 1, int(kAnswerWait.count())) != 1) return Asked::shown;
  char said[sizeof kShown] = {};
  const ssize_t got = ::recv(connection.get(), said, sizeof said - 1, MSG_DONTWAIT);
  return got > 0 ? Asked::shown : Asked::quitting;
}

}  // namespace

SingleInstance::SingleInstance(std::filesystem::path folder) : folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
  if (listener_) ::unlink(socketFile().c_str());
}

SingleInstance::Outcome SingleInstance::refuse(std::string problem) {
  lock_.reset();
  appLog(problem);
  problem_ = std::move(problem);
  return Outcome::refused;
}

SingleInstance::Outcome SingleInstance::acquire() {
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
  const std::string quoted = "\u201C" + lockFile().string() + "\u201D";
  const std::string removeIt = " Quit any other Varno, remove it, and open Varno again.";
  // Never through a link: one planted there (even leading nowhere) would have the file made, or
  // locked, wherever it leads. O_NONBLOCK keeps a FIFO planted there from stopping the start.
  lock_.reset(::open(lockFile().c_str(),
                     O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                     S_IRUSR | S_IWUSR));
  if (!lock_) {
    const int error = errno;
    if (error == ELOOP || error == EISDIR) {
      return refuse("Varno can't start: " + quoted + " is not a regular file." + removeIt);
    }
    // Without the lock there is no knowing whether another Varno runs: a second session would
    // fight the first over the vault's socket and the store.
    return refuse("Varno can't start: it couldn't open " + quoted + " (" + std::strerror(error) +
                  ").");
  }
  struct stat status {};
  if (::fstat(lock_.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return refuse("Varno can't start: " + quoted + " is not a regular file." + removeIt);
  }
  if (status.st_uid != ::geteuid()) {
    return refuse("Varno can't start: " + quoted + " belongs to another user." + removeIt);
  }
  if (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
    // Another start holds the session: it shows its window, and this one has nothing to do;
    // unless it quits, when this one waits for its end and takes over.
    if (askToShow(addressOf(socketFile())) == Asked::shown || !lockOnceFreed()) {
      lock_.reset();
      return Outcome::anotherRuns;
    }
  }
  return listen();
}

bool SingleInstance::lockOnceFreed() {
  const auto deadline = std::chrono::steady_clock::now() + quitWait;
  while (std::chrono::steady_clock::now() < deadline) {
    ::poll(nullptr, 0, 50);
    if (::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0) return true;
  }
  return false;
}

SingleInstance::Outcome SingleInstance::listen() {
  // Holding the lock, whatever socket stands there was left by a run that ended.
  const auto address = addressOf(socketFile());
  if (!address) return Outcome::acquired;
  ::unlink(socketFile().c_str());
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) return Outcome::acquired;
  ::fchmod(listener.get(), S_IRUSR | S_IWUSR);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listener.get(), 4) != 0) {
    // A later start then finds the lock held and nobody to ask: it waits for this run to end,
    // quitWait at most, and then ends: only its request to show the window is lost.
    appLog("Varno could not listen on " + socketFile().string() + ": " + std::strerror(errno));
    return Outcome::acquired;
  }
  listener_ = std::move(listener);
  return Outcome::acquired;
}

void SingleInstance::setOnRaise(std::function<void()> onRaise) {
  onRaise_ = std::move(onRaise);
  // Watched from the event loop, which exists by now; a start that came meanwhile waits in the
  // socket's queue and is taken at once.
  if (listener_ && !notifier_) {
    notifier_ = new QSocketNotifier(listener_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { acceptRequests(); });
  }
}

void SingleInstance::acceptRequests() {
  std::vector<UniqueFd> asking;
  while (true) {
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) break;
    // Only our own user may connect (the socket is 0600); the request's bytes need no reading.
    asking.push_back(std::move(connection));
  }
  if (asking.empty()) return;
  if (onRaise_) onRaise_();
  // Told it runs, a later start ends.
  for (const auto& connection : asking) {
    [[maybe_unused]] const auto sent =
        ::send(connection.get(), kShown, sizeof kShown - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
}

void SingleInstance::stopListening() {
  delete notifier_;
  notifier_ = nullptr;
  if (!listener_) return;
  // Requests still queued are dropped with the socket, and their starts hear it.
  ::unlink(socketFile().c_str());
  listener_.reset();
}

}  // namespace varno
