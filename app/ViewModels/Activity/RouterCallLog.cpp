/*
 * Reads the routers' log and turns its lines into calls in two separate steps: read() yields the
 * whole text or nothing, and parse() works on text alone, without touching the file. A malformed
 * line costs only itself, because parseLine() answers nullopt and parse() moves on.
 */
#include "ViewModels/Activity/RouterCallLog.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Managers/Support/JsonMembers.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Text/InternetDateTime.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno::routerCallLog {
namespace {

using JsonMembers::stringMember;

std::optional<std::chrono::system_clock::time_point> parseTimestamp(std::string_view text) {
  using namespace std::chrono;
  // The form with a fraction is tried first, then the one without, so both kinds may be mixed in
  // one log.
  if (const auto precise = internetDateTime::parseWithFraction(text)) {
    return time_point_cast<system_clock::duration>(*precise);
  }
  if (const auto whole = internetDateTime::parse(text)) {
    return time_point_cast<system_clock::duration>(*whole);
  }
  return std::nullopt;
}

std::optional<RouterCall> parseLine(std::string_view line) {
  line = trimSpacesAndTabs(line);
  if (line.empty()) return std::nullopt;
  AnyCodable object;
  try {
    object = parseJson(line);
  } catch (const JsonParseError&) {
    return std::nullopt;
  }
  if (!object.is_object()) return std::nullopt;
  auto tool = stringMember(object, "tool");
  if (!tool) return std::nullopt;
  RouterCall call;
  call.id = makeUuidText();
  call.exposedName = std::move(*tool);
  call.rawTimestamp = stringMember(object, "ts").value_or("");
  // A missing status counts as success: "OK" and no status give true, "error" gives false.
  call.ok = unicodeLowercase(stringMember(object, "status").value_or("ok")) == "ok";
  call.timestamp = parseTimestamp(call.rawTimestamp);
  call.errorMessage = stringMember(object, "error");
  return call;
}

}  // namespace

std::optional<std::string> read(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return std::nullopt;
  std::ostringstream text;
  text << stream.rdbuf();
  // The file stream is tested, not `text`: inserting nothing from an empty file sets the fail bit
  // on `text`, yet an empty log is a successful read.
  if (stream.bad()) return std::nullopt;
  auto bytes = std::move(text).str();
  if (!isValidUtf8(bytes)) return std::nullopt;
  return bytes;
}

std::vector<RouterCall> parse(std::string_view text) {
  std::vector<RouterCall> calls;
  for (const auto line : splitLines(text)) {
    if (auto call = parseLine(line)) calls.push_back(std::move(*call));
  }
  // Routers append, so the file runs from oldest to newest.
  std::reverse(calls.begin(), calls.end());
  return calls;
}

NameParts splitName(std::string_view exposedName) {
  // Only the first separator splits: "a__b__c" gives server "a" and tool "b__c", while "__x" gives
  // an empty server, not an absent one.
  const auto separator = exposedName.find("__");
  if (separator == std::string_view::npos) return {std::string(exposedName), std::nullopt};
  return {std::string(exposedName.substr(separator + 2)),
          std::string(exposedName.substr(0, separator))};
}

}  // namespace varno::routerCallLog
