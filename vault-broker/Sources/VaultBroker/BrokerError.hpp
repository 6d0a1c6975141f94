#pragma once

#include <stdexcept>
#include <string>

namespace varno {

// Why BrokerServer::start() failed; what() is the text the application logs.
class BrokerError : public std::runtime_error {
 public:
  enum class Kind { posix, pathTooLong, inUse };

  // "<call> failed: <strerror text>", for "socket", "bind" or "listen".
  static BrokerError posix(const std::string& call, int errorNumber);
  // "socket path too long for sun_path: <path>".
  static BrokerError pathTooLong(const std::string& path);
  // "another broker is listening on <path>".
  static BrokerError inUse(const std::string& path);

  Kind kind() const { return kind_; }
  // The failing call (posix only) and its errno.
  const std::string& call() const { return call_; }
  int errorNumber() const { return errorNumber_; }

 private:
  BrokerError(Kind kind, const std::string& text, std::string call, int errorNumber)
      : std::runtime_error(text), kind_(kind), call_(std::move(call)), errorNumber_(errorNumber) {}

  Kind kind_;
  std::string call_;
  int errorNumber_ = 0;
};

}  // namespace varno
