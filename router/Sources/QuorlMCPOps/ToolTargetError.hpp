#pragma once

#include <stdexcept>

namespace varno {

// A routed call refused before anything was connected: the name has no server part, or it names
// a server the caller cannot reach (unknown, switched off, outside the namespace). The caller
// did something wrong, not the connection, so the router answers it as an argument error; what()
// says what is wrong and where to look.
class ToolTargetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace varno
