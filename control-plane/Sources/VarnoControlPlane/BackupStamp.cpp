/*
 * Turns a moment into a fifteen-character local-time stamp and back. Both directions call tzset
 * first, so a change of TZ made while the program runs is taken into account. Formatting drops
 * fractions of a second, so a stamp read back gives a whole second. Text that fails a check in the
 * parser gives nullopt rather than an adjusted moment.
 */
#include "VarnoControlPlane/BackupStamp.hpp"

#include <cstdio>
#include <ctime>

namespace varno {
namespace {

// Makes no bounds check: the caller must ensure that offset + count lies within the text. `out` is
// written only when the whole run is digits; "0930" gives 930.
bool readDigits(std::string_view text, std::size_t offset, std::size_t count, int& out) {
  int value = 0;
  for (std::size_t i = offset; i < offset + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

}  // namespace

std::string formatBackupStamp(std::chrono::system_clock::time_point moment) {
  // floor rounds down also before 1970: half a second before the epoch becomes -1, not 0.
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(moment));
  std::tm local{};
  ::tzset();
  ::localtime_r(&seconds, &local);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

std::optional<std::chrono::system_clock::time_point> parseBackupStamp(std::string_view stamp) {
  // The length check comes first because the fixed offsets read below rely on it.
  if (stamp.size() != 15 || stamp[8] != '-') return std::nullopt;
  int year, month, day, hour, minute, second;
  if (!readDigits(stamp, 0, 4, year) || !readDigits(stamp, 4, 2, month) ||
      !readDigits(stamp, 6, 2, day) || !readDigits(stamp, 9, 2, hour) ||
      !readDigits(stamp, 11, 2, minute) || !readDigits(stamp, 13, 2, second)) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // mktime would accept an impossible date and shift it, turning 30 February 2023 into 2 March, so
  // the fields are checked before it sees them.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;  // let the zone's rules decide
  ::tzset();
  const std::time_t seconds = std::mktime(&local);
  // A stamp far in the future (after 2262) does not fit the clock's nanosecond count; such a
  // name is treated like any other stamp that does not parse instead of overflowing.
  using Clock = std::chrono::system_clock;
  const auto limit = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max());
  if (seconds >= limit.count() || seconds <= -limit.count()) return std::nullopt;
  return Clock::from_time_t(seconds);
}

}  // namespace varno
