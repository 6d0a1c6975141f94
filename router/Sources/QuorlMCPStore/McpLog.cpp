#include "QuorlMCPStore/McpLog.hpp"

#include <unistd.h>

#include <mutex>
#include <string>

#include "QuorlMCPStore/FdIO.hpp"

namespace varno {

void mcpLog(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line += '\n';
  // The lock keeps long lines whole even where one write() may be split by the kernel.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  (void)writeAll(STDERR_FILENO, line);
}

}  // namespace varno
