/*
 * Turns the first bytes of a dropped oversized message into a notice, kept in one slot from the
 * buffer's callback until report() hands it to the stream.
 */
#include "QuorlMCP/Stdio/OversizedReplies.hpp"

#include <utility>

#include "QuorlMCP/Messages/MessagePrefix.hpp"

namespace varno {

OversizedReplies::OversizedReplies(LineBuffer& lines, std::string serverName)
    : serverName_(std::move(serverName)) {
  lines.inspectRunaways([this](std::string_view held) {
    bool answersNothing = false;
    LostMessage notice = noticeFor(serverName_, held, answersNothing);
    // A later dropped reply replaces an unreported one; a message naming a method leaves it.
    if (!answersNothing) dropped_ = std::move(notice);
  });
}

void OversizedReplies::report(MessageStream& stream) {
  if (!dropped_) return;
  stream.pushLost(std::move(*dropped_));
  // Moving out leaves the optional engaged, so without this the next report() would push again.
  dropped_.reset();
}

LostMessage OversizedReplies::noticeFor(const std::string& serverName, std::string_view firstBytes,
                                        bool& answersNothing) {
  const MessagePrefix prefix = MessagePrefix::read(firstBytes);
  // A child's own request can carry an id too, so the id alone does not mark a reply.
  answersNothing = prefix.namesMethod;
  if (prefix.id) return LostMessage{prefix.id, serverName + " sent a reply larger than 16 MiB"};
  return LostMessage{std::nullopt,
                     serverName +
                         " sent a message larger than 16 MiB that does not say early enough which "
                         "request it answers, so no request waiting on it can be answered"};
}

}  // namespace varno
