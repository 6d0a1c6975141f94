#include "QuorlMCP/Loop/StopSignal.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace varno {

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!fd_) throw std::system_error(errno, std::system_category(), "eventfd");
}

void StopSignal::trigger() {
  triggered_.store(true);
  const std::uint64_t one = 1;
  // The counter only has to become non-zero; a failed write means it already is (overflow).
  (void)::write(fd_.get(), &one, sizeof one);
}

bool StopSignal::isTriggered() const { return triggered_.load(); }

}  // namespace varno
