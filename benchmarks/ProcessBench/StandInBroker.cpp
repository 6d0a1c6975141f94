/*
 * Answers socket requests from a background thread, one connection at a time, with one fixed reply
 * per connection. The constructor is already listening when it starts the thread, so a client can
 * connect as soon as it returns. The destructor wakes the thread through an eventfd and joins it
 * before the descriptors close.
 */
#include "ProcessBench/StandInBroker.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace varno {

StandInBroker::StandInBroker(std::string socketPath)
    : socketPath_(std::move(socketPath)), stop_(::eventfd(0, EFD_CLOEXEC)) {
  listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, because its terminating zero must fit; the zeroed
  // address supplies that zero after the memcpy.
  if (socketPath_.size() >= sizeof address.sun_path) {
    throw std::runtime_error("the broker's socket path is too long: " + socketPath_);
  }
  std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());
  ::unlink(socketPath_.c_str());
  if (!listener_ || !stop_ ||
      ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.get(), 16) != 0) {
    throw std::runtime_error("the stand-in broker cannot listen on " + socketPath_ + ": " +
                             std::strerror(errno));
  }
  thread_ = std::thread([this] { serve(); });
}

StandInBroker::~StandInBroker() {
  const std::uint64_t one = 1;
  (void)!::write(stop_.get(), &one, sizeof one);
  thread_.join();
  ::unlink(socketPath_.c_str());
}

void StandInBroker::serve() {
  for (;;) {
    pollfd waiting[2] = {{listener_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    if (::poll(waiting, 2, -1) < 0) continue;
    // Stop is checked before the listener, so a connection still queued at shutdown is not
    // accepted.
    if (waiting[1].revents != 0) return;
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) continue;
    // One request line, then the answer: the value of any name asked for.
    char byte = 0;
    while (::read(connection.get(), &byte, 1) == 1 && byte != '\n') {
    }
    // Counted before the reply is written, so a client that has its answer is already included in
    // requests().
    ++requests_;
    (void)writeAll(connection.get(), "{\"status\":\"ok\",\"value\":\"bench-value-5k3Qz9\"}\n");
  }
}

}  // namespace varno
