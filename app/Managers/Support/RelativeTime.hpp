#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace varno {

// A moment described from the current time, the way a row says when something happened. The
// largest whole unit is used, counted down (59 minutes stay minutes); a moment less than a second
// away is "now". Three styles:
// - abbreviated, for dense lists: "12 sec. ago", "5 min. ago", "2 hr. ago", "1 day ago",
//   "3 wk. ago", "4 mo. ago", "1 yr. ago", "in 5 min.";
// - full, unit names written out: "1 second ago", "5 minutes ago", "2 hours ago", "in 3 weeks";
// - named, full units where a single day, week, month or year has its own name: "yesterday",
//   "tomorrow", "last week", "next month", "last year", otherwise as full.
// The clock is injected, so a description is the same every time a test asks.
class RelativeTime {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  using Clock = std::function<TimePoint()>;
  enum class Style { abbreviated, full, named };

  // Default: the system clock.
  explicit RelativeTime(Clock now = {}, Style style = Style::abbreviated);
  explicit RelativeTime(Style style) : RelativeTime(Clock(), style) {}

  // `moment` relative to the clock's current time.
  std::string describe(TimePoint moment) const;
  // `moment` relative to `now`.
  static std::string describe(TimePoint moment, TimePoint now, Style style = Style::abbreviated);

 private:
  Clock now_;
  Style style_;
};

}  // namespace varno
