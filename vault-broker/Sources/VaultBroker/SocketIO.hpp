#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace varno::SocketIO {

// Writes `data` and one line feed to a connected socket, going on after partial writes and
// interrupted calls. False as soon as a send makes no progress or fails (a peer that has gone
// never raises SIGPIPE).
bool writeLine(int fd, std::string_view data);

// Reads one line: up to the first line feed (not kept), up to BrokerWire::maxLineBytes bytes, or
// up to the peer's close. Never reads past the line feed, so nothing after it is consumed. nullopt
// when the peer closed, or a read failed (a receive timeout included), before the first byte.
std::optional<std::string> readLine(int fd);

// Like readLine, but bounded by progress: nullopt when the peer sends nothing for `idleLimit`
// (before its first byte or between two), whatever came before. A peer that keeps sending is
// read to the line's end or its cap, however long that takes as a whole.
std::optional<std::string> readLineWhileSending(int fd, std::chrono::milliseconds idleLimit);

}  // namespace varno::SocketIO
