#include "VaultBroker/SocketIO.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "VaultBroker/BrokerWire.hpp"

namespace varno::SocketIO {

bool writeLine(int fd, std::string_view data) {
  std::string line;
  line.reserve(data.size() + 1);
  line.append(data);
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

namespace {

enum class ByteWait { ready, timedOut, failed };

// Reads one line a byte at a time, asking `waitForByte` before each read.
template <class WaitForByte>
std::optional<std::string> readLineAfterWaits(int fd, WaitForByte waitForByte) {
  std::string line;
  bool anyByte = false;
  while (line.size() < BrokerWire::maxLineBytes) {
    const ByteWait wait = waitForByte();
    if (wait == ByteWait::timedOut) return std::nullopt;
    if (wait == ByteWait::failed) break;
    char byte = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    anyByte = true;
    if (byte == '\n') break;
    line += byte;
  }
  if (!anyByte) return std::nullopt;
  return line;
}

}  // namespace

std::optional<std::string> readLine(int fd) {
  return readLineAfterWaits(fd, [] { return ByteWait::ready; });
}

std::optional<std::string> readLine(int fd, std::chrono::steady_clock::time_point deadline) {
  return readLineAfterWaits(fd, [fd, deadline] {
    while (true) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return ByteWait::timedOut;
      pollfd ready{fd, POLLIN, 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
      if (polled < 0 && errno == EINTR) continue;
      if (polled < 0) return ByteWait::failed;
      return polled == 0 ? ByteWait::timedOut : ByteWait::ready;
    }
  });
}

}  // namespace varno::SocketIO
