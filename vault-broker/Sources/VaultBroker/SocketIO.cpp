#include "VaultBroker/SocketIO.hpp"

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

std::optional<std::string> readLine(int fd) {
  std::string line;
  bool anyByte = false;
  while (line.size() < BrokerWire::maxLineBytes) {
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

}  // namespace varno::SocketIO
