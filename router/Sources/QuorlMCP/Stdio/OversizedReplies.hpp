#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuorlMCP/Loop/LineBuffer.hpp"
#include "QuorlMCP/Messages/MessageStream.hpp"

namespace varno {

// Watches a child's standard output for a message past the line limit, which the line reader
// drops: a request waiting for it would otherwise never be answered. Its first bytes, read before
// they go, tell which request it answered; that request ends with an error naming the limit, or,
// when they do not tell, every request waiting on the child does. A message that names a method
// (the child's own request or notification) answers nothing and ends nothing.
class OversizedReplies {
 public:
  // Watches `lines`, which must outlive this object's use.
  OversizedReplies(LineBuffer& lines, std::string serverName);
  OversizedReplies(const OversizedReplies&) = delete;
  OversizedReplies& operator=(const OversizedReplies&) = delete;

  // After the lines of an append have been handed on: reports the message it dropped, if any.
  void report(MessageStream& stream);

  // "<server> sent a reply larger than 16 MiB", as a remote server's is told.
  static LostMessage noticeFor(const std::string& serverName, std::string_view firstBytes,
                               bool& answersNothing);

 private:
  const std::string serverName_;
  std::optional<LostMessage> dropped_;
};

}  // namespace varno
