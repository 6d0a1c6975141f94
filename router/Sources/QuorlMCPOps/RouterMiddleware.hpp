#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "QuorlMCP/Client/MCPCallToolResult.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {

// Shapes child tool results for the router's client and appends the call log, one JSON line
// per routed tool call in <store root>/logs/router.log. Every router process appends to the
// same file and the application's activity view reads it, so the line form is fixed:
// {"ts":…,"tool":…,"status":"ok"|"error"[,"error":…]} in exactly that key order.
class RouterMiddleware {
 public:
  RouterMiddleware() = delete;

  // {"content": <the child's content>, "isError": <true only when the child said true>}.
  static AnyCodable toolCallResult(MCPCallToolResult result);

  static std::filesystem::path routerLogURL(const StoreManager& store);

  // Appends one line; an absent or empty error text leaves the "error" member out. Never fails
  // towards the caller and logs nothing: a line that cannot be written is dropped, and an
  // existing log is only ever appended to.
  static void logCall(const std::string& tool, bool ok, const std::optional<std::string>& error,
                      const StoreManager& store);

  // The line logCall writes for a call at `now`, with its line feed; nullopt when a text is
  // not valid UTF-8 and so cannot be written as JSON.
  static std::optional<std::string> callLogLine(const std::string& tool, bool ok,
                                                const std::optional<std::string>& error,
                                                std::chrono::system_clock::time_point now);

  // ISO 8601 in UTC with milliseconds, e.g. "2026-05-04T09:30:12.345Z".
  static std::string timestamp(std::chrono::system_clock::time_point time);
};

}  // namespace varno
