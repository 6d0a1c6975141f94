/*
 * Wraps a string, copied, in the one-block content object of a tool result.
 */
#include "QuorlMCPRouterExecutable/ToolAnswer.hpp"

namespace varno {

AnyCodable textResult(std::string_view text) {
  AnyCodable block = {{"type", "text"}, {"text", std::string(text)}};
  return {{"content", AnyCodable::array({std::move(block)})}};
}

}  // namespace varno
