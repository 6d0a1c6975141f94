#include "QuorlMCPOps/RouterMiddleware.hpp"

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "QuorlMCPStore/Files/AppendOnlyFile.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

void appendMember(std::string& line, std::string_view key, std::string_view value) {
  if (line.size() > 1) line += ',';
  appendJsonString(line, key);
  line += ':';
  appendJsonString(line, value);
}

}  // namespace

AnyCodable RouterMiddleware::toolCallResult(MCPCallToolResult result) {
  AnyCodable shaped = AnyCodable::object();
  shaped["content"] = AnyCodable::array();
  for (auto& item : result.content) shaped["content"].push_back(std::move(item));
  shaped["isError"] = result.isError.value_or(false);
  return shaped;
}

std::filesystem::path RouterMiddleware::routerLogURL(const StoreManager& store) {
  return store.rootURL() / "logs" / "router.log";
}

std::string RouterMiddleware::timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto sinceEpoch = time.time_since_epoch();
  auto seconds = duration_cast<std::chrono::seconds>(sinceEpoch);
  auto millis = duration_cast<milliseconds>(sinceEpoch - seconds).count();
  if (millis < 0) {  // times before 1970 round towards the earlier second
    millis += 1000;
    seconds -= std::chrono::seconds(1);
  }
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm utc{};
  gmtime_r(&whole, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

std::optional<std::string> RouterMiddleware::callLogLine(
    const std::string& tool, bool ok, const std::optional<std::string>& error,
    std::chrono::system_clock::time_point now) {
  const bool withError = error && !error->empty();
  if (!isValidUtf8(tool) || (withError && !isValidUtf8(*error))) return std::nullopt;
  std::string line = "{";
  try {
    appendMember(line, "ts", timestamp(now));
    appendMember(line, "tool", tool);
    appendMember(line, "status", ok ? "ok" : "error");
    // What a server said can be any length: the log keeps an excerpt.
    if (withError) appendMember(line, "error", logExcerpt(*error));
  } catch (const JsonEncodeError&) {
    return std::nullopt;
  }
  line += "}\n";
  return line;
}

void RouterMiddleware::logCall(const std::string& tool, bool ok,
                               const std::optional<std::string>& error, const StoreManager& store) {
  const auto line = callLogLine(tool, ok, error, std::chrono::system_clock::now());
  if (!line) return;

  // One open log per store, kept for the life of the process (never destroyed, so a request
  // still running as the process ends cannot find it gone). Found by the root's text: this runs
  // on every routed call, and building and comparing paths cost more than the line.
  static std::mutex logsMutex;
  static auto* logs = new std::unordered_map<std::string, std::unique_ptr<AppendOnlyFile>>();
  AppendOnlyFile* log = nullptr;
  {
    std::lock_guard lock(logsMutex);
    auto& slot = (*logs)[store.rootURL().native()];
    if (!slot) slot = std::make_unique<AppendOnlyFile>(routerLogURL(store));
    log = slot.get();
  }
  (void)log->append(*line);
}

}  // namespace varno
