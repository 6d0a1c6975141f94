#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace varno {

// The stamp of a backup name, "yyyyMMdd-HHmmss" in the machine's current time zone (local
// time, as set by TZ). Local stamps can sort out of true order around a time-zone or
// daylight-saving change; that is accepted, since the user reads these names.
std::string formatBackupStamp(std::chrono::system_clock::time_point moment);

// The moment a stamp denotes, read in the current time zone; nullopt unless the whole text is
// exactly a stamp of that form with a valid calendar date and time of day.
std::optional<std::chrono::system_clock::time_point> parseBackupStamp(std::string_view stamp);

}  // namespace varno
