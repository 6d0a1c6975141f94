#pragma once

#include <optional>
#include <string_view>

#include "QuorlMCP/Messages/JSONRPCID.hpp"

namespace varno {

// What the first bytes of a JSON-RPC message tell of it, when the message is too long to be read
// whole: the identifier, if its whole value stands among them, and whether the message names a
// method (a request or notification of the peer's own, which answers nothing).
//
// Only the top level of the object is looked at, and nothing is built from what is skipped, so
// megabytes of a value before the identifier cost one pass and no memory.
struct MessagePrefix {
  std::optional<JSONRPCID> id;
  bool namesMethod = false;

  static MessagePrefix read(std::string_view bytes);
};

}  // namespace varno
