/*
 * Stands in for the secret vault in tests: one background thread takes connections on a Unix
 * socket one at a time, reads a single JSON line, looks its name up in a fixed map and writes one
 * JSON line back. The constructor is listening before it returns, so a client may connect right
 * away. The mutex guards only the request log, which the test thread copies while the serving
 * thread appends.
 */
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QuorlMCPStore/AnyCodable.hpp"
#include "QuorlMCPStore/FdIO.hpp"
#include "QuorlMCPStore/JsonWriter.hpp"

namespace varno::testing {

// A vault broker on the socket the broker client looks for, holding the given secrets: it
// answers "ok" with the value, or "absent", and records every request it was sent.
class FakeVaultBroker {
 public:
  FakeVaultBroker(const std::filesystem::path& socketPath,
                  std::map<std::string, std::string> secrets)
      : secrets_(std::move(secrets)) {
    listener_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 8) != 0) {
      throw std::runtime_error("fake broker could not listen");
    }
    thread_ = std::thread([this] { serve(); });
  }

  ~FakeVaultBroker() {
    // The flag goes up before shutdown wakes the blocked accept4, and the join comes before the
    // members the thread uses are destroyed.
    stopping_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }

  std::vector<AnyCodable> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    for (;;) {
      UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection || stopping_) return;
      std::string line;
      char c;
      while (::read(connection.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
      AnyCodable reply = {{"status", "absent"}, {"reason", "no such secret"}};
      try {
        const AnyCodable request = parseJson(line);
        {
          // Logged before the reply is written, so a client that has its answer can count on the
          // request being in requests().
          std::lock_guard lock(mutex_);
          requests_.push_back(request);
        }
        const auto found = secrets_.find(request.value("name", ""));
        if (found != secrets_.end()) reply = {{"status", "ok"}, {"value", found->second}};
      } catch (const std::exception&) {
        // A line that parseJson throws on gets this reply and leaves no entry in the log.
        reply = {{"status", "error"}, {"reason", "bad request"}};
      }
      writeAll(connection.get(), compactJson(reply) + "\n");
    }
  }

  const std::map<std::string, std::string> secrets_;
  UniqueFd listener_;
  std::atomic<bool> stopping_ = false;
  std::mutex mutex_;
  std::vector<AnyCodable> requests_;
  std::thread thread_;
};

}  // namespace varno::testing
