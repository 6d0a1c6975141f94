#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno::testing {

// A vault broker stand-in listening on a Unix socket. For each request line it asks `answer`
// for the reply line to send (sent with a line feed, then the connection is closed); no reply
// means it keeps the connection open without answering until it is destroyed.
class FakeVaultBroker {
 public:
  using Answer = std::function<std::optional<std::string>(const AnyCodable& request)>;

  FakeVaultBroker(const std::filesystem::path& path, Answer answer)
      : answer_(std::move(answer)), stop_(::eventfd(0, EFD_CLOEXEC)) {
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
    std::memcpy(address.sun_path, text.data(), text.size());
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 16) != 0) {
      throw std::runtime_error("cannot listen on " + text);
    }
    thread_ = std::thread([this] { serve(); });
  }

  ~FakeVaultBroker() {
    const std::uint64_t one = 1;
    (void)!::write(stop_.get(), &one, sizeof one);
    thread_.join();
  }

  std::vector<AnyCodable> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  // The program of each connection's peer process, as the real broker would check it; empty
  // when it could not be read.
  std::vector<std::filesystem::path> callers() const {
    std::lock_guard lock(mutex_);
    return callers_;
  }

 private:
  void serve() {
    std::vector<UniqueFd> held;
    while (true) {
      pollfd entries[2] = {{listener_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
      ::poll(entries, 2, -1);
      if (entries[1].revents != 0) return;
      UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection) continue;
      std::filesystem::path caller;
      ucred peer{};
      socklen_t size = sizeof peer;
      if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) {
        std::error_code error;
        caller = std::filesystem::read_symlink(
            std::filesystem::path("/proc") / std::to_string(peer.pid) / "exe", error);
      }
      std::string line;
      char c;
      while (::read(connection.get(), &c, 1) == 1 && c != '\n') line += c;
      AnyCodable request;
      try {
        request = parseJson(line);
      } catch (const JsonParseError&) {
        request = line;
      }
      {
        std::lock_guard lock(mutex_);
        ++connections_;
        requests_.push_back(request);
        callers_.push_back(caller);
      }
      if (std::optional<std::string> reply = answer_(request)) {
        (void)writeAll(connection.get(), *reply + "\n");
      } else {
        held.push_back(std::move(connection));
      }
    }
  }

  Answer answer_;
  UniqueFd listener_;
  UniqueFd stop_;
  mutable std::mutex mutex_;
  std::vector<AnyCodable> requests_;
  int connections_ = 0;
  std::vector<std::filesystem::path> callers_;
  std::thread thread_;
};

}  // namespace varno::testing
