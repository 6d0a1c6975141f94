#pragma once

#include <functional>
#include <string_view>

#include "QuorlMCP/Loop/StopSignal.hpp"

namespace varno {

// Reads a descriptor until end of file, handing each chunk to `onBytes` as it arrives. Returns
// true at end of file (or a read error, which ends the pipe the same way) and false when `stop`
// was triggered first.
bool readPipeUntilEnd(int fd, const StopSignal& stop,
                      const std::function<void(std::string_view)>& onBytes);

}  // namespace varno
