#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace varno {

// Writes one diagnostic line (text plus a line feed) to standard error as one whole write.
// Standard output of the MCP programs carries only JSON-RPC, so every log goes here. Callers
// start their text with their component in brackets. Safe from any thread; a closed or broken
// standard error loses the line and nothing else.
//
// Logging never waits for standard error: lines go through a bounded queue to one writer
// thread, so a client that pipes standard error and never reads it cannot stall the requests
// that log. Standard error that is a regular file takes a line at once, so with nothing queued
// the line is written by the caller. When the queue is full and standard error takes nothing (a
// pipe nobody reads), the oldest lines are dropped, and the next line written says how many went.
// At exit the queue is given a short while to drain.
//
// Every line passes through logLineText first, whoever logs it: a text from outside can neither
// hold up the log nor forge or hide a line of its own.
void mcpLog(std::string_view text);

// A text as one log line shows it: cut to its first kMcpLogLineBytes by the excerpt rule
// (logExcerpt), then every control character (escape sequences, C1 controls, line breaks, tabs)
// and bidirectional override written as an escape ("\u001B", "\u202E"), and bytes that are
// not UTF-8 as "\xFF". No line feed.
std::string logLineText(std::string_view text);

// Waits until every line logged before the call has been written or dropped, or `limit` has
// passed; true when the queue drained. Lets a reader of standard error (a test capturing it, a
// program about to end) see what was logged so far.
bool mcpLogFlush(std::chrono::milliseconds limit = std::chrono::seconds(5));

// Text from outside (a reply, an input line) as a log line shows it: whole when short, else its
// first `limit` bytes (cut between characters) and how long it was, so one huge message cannot
// flood the log.
std::string logExcerpt(std::string_view text, std::size_t limit = 1024);
// The same for a text shown in another form (with secrets hidden, say), `wholeBytes` being how
// long the text it stands for was: whole when it fits and stands for all of it, else its first
// `limit` bytes and that length.
std::string logExcerpt(std::string_view shown, std::size_t limit, std::size_t wholeBytes);

// How many bytes of lines the queue holds before it drops the oldest.
inline constexpr std::size_t kMcpLogQueueBytes = 1024 * 1024;

// The longest text one log line keeps (before escapes): room for a few excerpts of outside
// text beside the line's own words, far below what the queue holds.
inline constexpr std::size_t kMcpLogLineBytes = 16 * 1024;

}  // namespace varno
