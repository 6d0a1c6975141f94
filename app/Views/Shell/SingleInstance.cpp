#include "Views/Shell/SingleInstance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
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

}  // namespace

SingleInstance::SingleInstance(std::filesystem::path folder) : folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
  if (listener_) ::unlink(socketFile().c_str());
}

bool SingleInstance::acquire() {
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
  lock_.reset(::open(lockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR));
  // Without a lock file of its own the application still runs: one more window beats none.
  if (!lock_) {
    appLog("Varno could not open " + lockFile().string() + ": " + std::strerror(errno));
    return true;
  }
  if (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
    lock_.reset();
    // Another start holds the session: it shows its window; this one has nothing to do.
    const auto address = addressOf(socketFile());
    UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (address && connection) {
      if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address),
                    sizeof *address) == 0) {
        static constexpr char request[] = "raise\n";
        [[maybe_unused]] const auto sent =
            ::send(connection.get(), request, sizeof request - 1, MSG_NOSIGNAL);
      }
    }
    return false;
  }
  // Holding the lock, whatever socket stands there was left by a run that ended.
  const auto address = addressOf(socketFile());
  if (!address) return true;
  ::unlink(socketFile().c_str());
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) return true;
  ::fchmod(listener.get(), S_IRUSR | S_IWUSR);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listener.get(), 4) != 0) {
    appLog("Varno could not listen on " + socketFile().string() + ": " + std::strerror(errno));
    return true;
  }
  listener_ = std::move(listener);
  return true;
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
