/*
 * Asks a broker on a Unix socket for one named secret: it connects, writes one encoded request
 * line, reads one line back and decodes it. Each failed step returns an error response that names
 * the step, so callers handle a missing broker and a refused write in the same way.
 */
#include "VaultBroker/BrokerClient.hpp"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "QuorlMCPStore/Files/FdIO.hpp"
#include "VaultBroker/BrokerWire.hpp"
#include "VaultBroker/SecretRequest.hpp"
#include "VaultBroker/SocketIO.hpp"

namespace varno::BrokerClient {

SecretResponse resolve(const std::string& name, const std::optional<std::string>& server,
                       const std::string& socketPath) {
  const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return SecretResponse::error("socket: " + std::to_string(errno));
  // The memcpy below has no bound of its own, so the length must be checked before it.
  if (socketPath.size() > BrokerWire::maxSocketPathBytes) {
    return SecretResponse::error("path too long");
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  int connected;
  do {
    connected = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (connected != 0 && errno == EINTR);
  // The text carries the errno number: "connect: 2" on Linux when the socket file doesn't exist.
  if (connected != 0) return SecretResponse::error("connect: " + std::to_string(errno));

  if (!SocketIO::writeLine(socket.get(), SecretRequest(name, server).encode())) {
    return SecretResponse::error("write failed");
  }
  const auto line = SocketIO::readLine(socket.get());
  // A missing line and one that can't be decoded both become nullopt and share one error.
  auto response = line ? SecretResponse::decode(*line) : std::nullopt;
  if (!response) return SecretResponse::error("no/invalid response");
  return std::move(*response);
}

}  // namespace varno::BrokerClient
