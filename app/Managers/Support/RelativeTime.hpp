#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace varno {

// A moment described from the current time in abbreviated units, the way a list row says when
// something happened: "now", "12 sec. ago", "5 min. ago", "2 hr. ago", "1 day ago",
// "3 wk. ago", "4 mo. ago", "1 yr. ago", and "in 5 min." for a moment still ahead. The largest
// whole unit is used, counted down (59 minutes stay minutes). The clock is injected, so a
// description is the same every time a test asks.
class RelativeTime {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  using Clock = std::function<TimePoint()>;

  // Default: the system clock.
  explicit RelativeTime(Clock now = {});

  // `moment` relative to the clock's current time.
  std::string describe(TimePoint moment) const;
  // `moment` relative to `now`.
  static std::string describe(TimePoint moment, TimePoint now);

 private:
  Clock now_;
};

}  // namespace varno
