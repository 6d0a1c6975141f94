#include "VaultBroker/SocketIO.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

// Reads one line, asking `waitForByte` before each read. Each read takes what has come, up to
// and including a line feed among it (looked at first without taking it), so nothing after the
// line is consumed and a long line costs a few reads rather than one per byte.
template <class WaitForByte>
std::optional<std::string> readLineAfterWaits(int fd, WaitForByte waitForByte) {
  std::string line;
  bool anyByte = false;
  char buffer[16384];
  while (line.size() < BrokerWire::maxLineBytes) {
    const ByteWait wait = waitForByte();
    if (wait == ByteWait::timedOut) return std::nullopt;
    if (wait == ByteWait::failed) break;
    const std::size_t room = std::min(sizeof buffer, BrokerWire::maxLineBytes - line.size());
    const ssize_t seen = ::recv(fd, buffer, room, MSG_PEEK);
    if (seen < 0 && errno == EINTR) continue;
    if (seen <= 0) break;
    const std::string_view peeked(buffer, static_cast<std::size_t>(seen));
    const std::size_t lineFeed = peeked.find('\n');
    const std::size_t wanted = lineFeed == std::string_view::npos ? peeked.size() : lineFeed + 1;
    const ssize_t n = ::recv(fd, buffer, wanted, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    anyByte = true;
    const std::string_view taken(buffer, static_cast<std::size_t>(n));
    if (const std::size_t end = taken.find('\n'); end != std::string_view::npos) {
      line.append(taken.substr(0, end));
      break;
    }
    line.append(taken);
  }
  if (!anyByte) return std::nullopt;
  return line;
}

}  // namespace

std::optional<std::string> readLine(int fd) {
  return readLineAfterWaits(fd, [] { return ByteWait::ready; });
}

namespace {

// Waits until `fd` has a byte to read, its peer closed or `deadline` passed.
ByteWait waitForByteUntil(int fd, std::chrono::steady_clock::time_point deadline) {
  while (true) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ByteWait::timedOut;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return ByteWait::failed;
    return polled == 0 ? ByteWait::timedOut : ByteWait::ready;
  }
}

}  // namespace

std::optional<std::string> readLineWhileSending(int fd, std::chrono::milliseconds idleLimit) {
  // Each wait gets the whole limit again: only a peer that stops sending runs out of it.
  return readLineAfterWaits(fd, [fd, idleLimit] {
    return waitForByteUntil(fd, std::chrono::steady_clock::now() + idleLimit);
  });
}

}  // namespace varno::SocketIO
