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

// Connects without blocking: while the first start's queue is full, tries again until `wait` is
// over. False when the first cannot be reached in that time.
bool connectWithin(int socket, const sockaddr_un& address, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return true;
    }
    const int error = errno;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (error == EINPROGRESS) {
      pollfd waiting{socket, POLLOUT, 0};
      int failure = 0;
      socklen_t length = sizeof failure;
      return ::poll(&waiting, 1, int(std::max<std::int64_t>(left.count(), 0))) == 1 &&
             ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure == 0;
    }
    if ((error != EAGAIN && error != EINTR) || left.count() <= 0) return false;
    ::poll(nullptr, 0, int(std::min<std::int64_t>(left.count(), 20)));
  }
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
    lock_.reset();
    // Another start holds the session: it shows its window; this one has nothing to do.
    const auto address = addressOf(socketFile());
    UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (address && connection && connectWithin(connection.get(), *address, kRequestWait)) {
      static constexpr char request[] = "raise\n";
      [[maybe_unused]] const auto sent =
          ::send(connection.get(), request, sizeof request - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    return Outcome::anotherRuns;
  }
  // Holding the lock, whatever socket stands there was left by a run that ended.
  const auto address = addressOf(socketFile());
  if (!address) return Outcome::acquired;
  ::unlink(socketFile().c_str());
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) return Outcome::acquired;
  ::fchmod(listener.get(), S_IRUSR | S_IWUSR);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listener.get(), 4) != 0) {
    // A later start then finds the lock held and ends: only its request to show the window is
    // lost.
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
  bool asked = false;
  while (true) {
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) break;
    // Only our own user may connect (the socket is 0600); the request's bytes need no reading.
    asked = true;
  }
  if (asked && onRaise_) onRaise_();
}

}  // namespace varno
