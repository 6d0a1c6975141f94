#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "QuorlMCPStore/Files/FdIO.hpp"

namespace varno::testing {

// A connection to a Unix socket (such as the vault broker's) that the test drives by hand;
// invalid when nobody listens.
inline UniqueFd connectTo(const std::filesystem::path& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return UniqueFd();
  }
  return fd;
}

// Everything the server writes until it closes the connection.
inline std::string readToClose(const UniqueFd& fd) {
  std::string out;
  readAll(fd.get(), out);
  return out;
}

// Sends `bytes` on a new connection, ends the sending side and returns the whole answer.
inline std::string exchangeBytes(const std::filesystem::path& path, const std::string& bytes) {
  const UniqueFd fd = connectTo(path);
  if (!fd) return "<no connection>";
  (void)writeAll(fd.get(), bytes);
  ::shutdown(fd.get(), SHUT_WR);
  return readToClose(fd);
}

}  // namespace varno::testing
