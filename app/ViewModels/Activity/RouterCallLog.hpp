#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// One routed tool call as a router wrote it into its call log.
struct RouterCall {
  // New for every line at every load.
  std::string id;
  // "ts" as a moment; absent when it is no internet date-time (with or without a fraction).
  std::optional<std::chrono::system_clock::time_point> timestamp;
  // "ts" as written; empty when the line has none.
  std::string rawTimestamp;
  // "tool": the name the client called, normally "<server>__<tool>".
  std::string exposedName;
  // "status" is "ok" in any letter case, or absent.
  bool ok = true;
  std::optional<std::string> errorMessage;
};

// The routers' call log, <agent home>/logs/router.log: one JSON object per line, appended by
// every router and never trimmed. Read only here.
namespace routerCallLog {

// The file's text, or nullopt when it cannot be read or is not UTF-8. The whole file is read,
// however long the routers made it.
std::optional<std::string> read(const std::filesystem::path& file);

// The calls of a log's text, the last line first. Lines are split at every line break; a line
// that is blank, not a JSON object or without a string "tool" is skipped.
std::vector<RouterCall> parse(std::string_view text);

// A call's name split at its first "__": the tool, then the server when there is one
// ("vault_inject" has none).
struct NameParts {
  std::string tool;
  std::optional<std::string> server;
};
NameParts splitName(std::string_view exposedName);

}  // namespace routerCallLog
}  // namespace varno
