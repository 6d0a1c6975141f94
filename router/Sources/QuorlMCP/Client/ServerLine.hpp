#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuorlMCP/Messages/JSONRPCID.hpp"
#include "QuorlMCP/Messages/JSONRPCMessages.hpp"

namespace varno {

// One line a server sent, read as leniently as a reply can be without guessing: every request
// waiting on a server must be answered, and a line that is lost answers nothing.
//
// Mended before it is read: numbers JSON cannot hold (NaN, the infinities, 1e400) as null, and
// lone surrogate escapes (what Python's json module writes for a name that is not UTF-8) as
// U+FFFD. A reply whose only fault is its error object (a code that is no 64-bit integer or is
// missing, a message that is missing or no text, an error that is a plain string) is read with
// what can be read of the error, and `errorFault` says what was wrong. Anything else that does
// not read as a JSON-RPC message is unreadable: `fault` says why, and `id` is what the line's
// start tells of the request it answers, when it tells it.
struct ServerLine {
  std::optional<JSONRPCMessage> message;
  std::optional<std::string> errorFault;

  // When `message` is nullopt.
  std::string fault;
  std::optional<JSONRPCID> id;
  bool namesMethod = false;
  // Whether the line is a JSON-RPC message gone wrong (an object that names its version, a
  // result or an error) rather than other output (a log line a server prints to its standard
  // output), which answers nothing.
  bool looksLikeReply = false;

  // The code a refusal stands under when its own cannot be read or was hidden.
  static constexpr std::int64_t kStandInCode = -32000;

  static ServerLine read(std::string_view text);
};

}  // namespace varno
