#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace varno {

// Owns one file descriptor and closes it when it goes away.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Writes all of `data`, going on after EINTR and partial writes. Returns false (errno set) on
// any other failure, such as a closed pipe.
bool writeAll(int fd, std::string_view data);

// Appends everything left to read from `fd` to `out`, going on after EINTR. Returns 0 at end
// of input, or the errno of any other failure (what was read so far stays in `out`).
int readAll(int fd, std::string& out);

// A write to a pipe whose reader is gone must fail with EPIPE instead of killing the process.
void ignoreSigpipe();

}  // namespace varno
