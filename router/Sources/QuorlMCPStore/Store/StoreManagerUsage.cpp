#include <limits>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/OwnFile.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Records/RecordCoding.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {
namespace {

using Counts = std::map<std::string, std::int64_t>;

// The counts of the file, or an empty map plus the failure's text when it cannot be used.
Counts loadUsage(const std::filesystem::path& file, std::string& failure) {
  try {
    // Varno's own record: what a link in its place leads to is none of its counts.
    const auto bytes = readOwnFileIfExists(file);
    if (!bytes) return {};
    const auto json = parseJson(*bytes);
    coding::requireObject(json, "");
    Counts counts;
    for (const auto& [key, value] : json.items()) {
      if (!value.is_number_integer()) {
        throw RecordDecodeError("Expected an integer at \"" + key + "\" but found " +
                                value.type_name());
      }
      counts.emplace(key, value.get<std::int64_t>());
    }
    return counts;
  } catch (const std::exception& error) {
    failure = error.what();
    return {};
  }
}

// Counts only grow by ones in practice, but a hand-edited file may hold anything: stop at the
// limits rather than wrap around.
std::int64_t saturatingAdd(std::int64_t count, std::int64_t delta) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(count, delta, &sum)) return sum;
  return delta > 0 ? std::numeric_limits<std::int64_t>::max()
                   : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

std::map<std::string, std::int64_t> StoreManager::readUsage() const {
  std::string failure;
  auto counts = loadUsage(usageURL(), failure);
  if (!failure.empty()) mcpLog("[StoreManager] Failed to read usage.json: " + failure);
  return counts;
}

void StoreManager::recordToolUse(const std::string& toolName, std::int64_t delta) const {
  if (toolName.empty()) return;
  const auto file = usageURL();
  std::string readFailure;
  std::string writeFailure;
  withFileLock(file, [&] {
    auto counts = loadUsage(file, readFailure);
    auto& count = counts[toolName];
    count = saturatingAdd(count, delta);
    try {
      AnyCodable json = AnyCodable::object();
      for (const auto& [key, value] : counts) json[key] = value;
      atomicWriteJSON(file, json);
    } catch (const std::exception& error) {
      writeFailure = error.what();
    }
  });
  if (!readFailure.empty()) mcpLog("[StoreManager] Failed to read usage.json: " + readFailure);
  if (!writeFailure.empty()) {
    mcpLog("[StoreManager] Failed to record usage for \"" + toolName + "\": " + writeFailure);
  }
}

}  // namespace varno
