/*
 * Converts between UTC moments and fixed-width date-time text. parse checks the length first and
 * then reads every field at a fixed position; parseWithFraction reads the fraction itself, cuts it
 * out and leaves the rest to parse, so both accept the same dates and zones.
 */
#include "QuorlMCPStore/Text/InternetDateTime.hpp"

#include <cstdio>

namespace varno::internetDateTime {
namespace {

// The number written by `count` decimal digits at `offset`, or nullopt when one is not a digit.
std::optional<int> digits(std::string_view text, std::size_t offset, std::size_t count) {
  // Indexing is unchecked: the caller must know that `offset + count` lies within the text.
  int value = 0;
  for (std::size_t i = offset; i < offset + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string format(std::chrono::sys_seconds moment) {
  using namespace std::chrono;
  // floor rounds down even before 1970, so the time of day is never negative: one second before
  // the epoch gives the previous day and 23:59:59.
  const auto day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss time{moment - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::optional<std::chrono::sys_seconds> parse(std::string_view text) {
  using namespace std::chrono;
  // 19 characters of date and time, plus 1 for "Z" or 6 for an offset such as "+02:00".
  if (text.size() != 20 && text.size() != 25) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const auto y = digits(text, 0, 4);
  const auto mo = digits(text, 5, 2);
  const auto d = digits(text, 8, 2);
  const auto h = digits(text, 11, 2);
  const auto mi = digits(text, 14, 2);
  const auto s = digits(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                            day{static_cast<unsigned>(*d)}};
  // ok() refuses days such as February 30. A seconds field of 60 is refused as well.
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;

  seconds offset{0};
  if (text.size() == 20) {
    if (text[19] != 'Z') return std::nullopt;
  } else {
    const char sign = text[19];
    if ((sign != '+' && sign != '-') || text[22] != ':') return std::nullopt;
    const auto oh = digits(text, 20, 2);
    const auto om = digits(text, 23, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    offset = hours{*oh} + minutes{*om};
    if (sign == '-') offset = -offset;
  }
  // Local time is ahead of UTC by the offset, so it is subtracted: 09:30:00+02:00 becomes 07:30:00
  // UTC.
  return sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} - offset;
}

std::optional<std::chrono::sys_time<std::chrono::microseconds>> parseWithFraction(
    std::string_view text) {
  using namespace std::chrono;
  constexpr std::size_t point = 19;
  if (text.size() < point + 2 || text[point] != '.') return std::nullopt;
  std::size_t end = point + 1;
  microseconds fraction{0};
  // Microseconds per unit of the first digit: ".25" adds 2 × 100000 and 5 × 10000, giving 250000.
  // After six digits the scale is 0, so further digits are read but add nothing.
  long long scale = 100000;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
    fraction += microseconds{(text[end] - '0') * scale};
    scale /= 10;
    ++end;
  }
  if (end == point + 1) return std::nullopt;
  // "2026-03-01T09:30:00.25Z" becomes "2026-03-01T09:30:00Z", the form parse accepts.
  std::string whole(text.substr(0, point));
  whole += text.substr(end);
  const auto moment = parse(whole);
  if (!moment) return std::nullopt;
  return time_point_cast<microseconds>(*moment) + fraction;
}

}  // namespace varno::internetDateTime
