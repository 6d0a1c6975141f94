#include "Managers/Support/RelativeTime.hpp"

#include <array>
#include <string_view>

namespace varno {
namespace {

struct Unit {
  std::chrono::seconds length;
  std::string_view shortName;  // the same for one and many
  std::string_view one;
  std::string_view many;
  std::string_view lastOne;  // named style; empty: the unit has no name for a single one
  std::string_view nextOne;
};

// Largest first. Months and years are their average lengths, so a row does not depend on the
// calendar it was drawn in. Days keep their full name in the abbreviated style, as "1 day ago"
// is already short.
constexpr std::array<Unit, 7> units{{
    {std::chrono::seconds(31556952), "yr.", "year", "years", "last year", "next year"},
    {std::chrono::seconds(2629746), "mo.", "month", "months", "last month", "next month"},
    {std::chrono::seconds(604800), "wk.", "week", "weeks", "last week", "next week"},
    {std::chrono::seconds(86400), "", "day", "days", "yesterday", "tomorrow"},
    {std::chrono::seconds(3600), "hr.", "hour", "hours", "", ""},
    {std::chrono::seconds(60), "min.", "minute", "minutes", "", ""},
    {std::chrono::seconds(1), "sec.", "second", "seconds", "", ""},
}};

std::string_view unitName(const Unit& unit, long long count, RelativeTime::Style style) {
  if (style == RelativeTime::Style::abbreviated && !unit.shortName.empty()) return unit.shortName;
  return count == 1 ? unit.one : unit.many;
}

}  // namespace

RelativeTime::RelativeTime(Clock now, Style style)
    : now_(now ? std::move(now) : [] { return std::chrono::system_clock::now(); }), style_(style) {}

std::string RelativeTime::describe(TimePoint moment) const {
  return describe(moment, now_(), style_);
}

std::string RelativeTime::describe(TimePoint moment, TimePoint now, Style style) {
  using namespace std::chrono;
  const bool past = moment <= now;
  const auto distance = duration_cast<seconds>(past ? now - moment : moment - now);
  for (const auto& unit : units) {
    const auto count = distance / unit.length;
    if (count < 1) continue;
    if (style == Style::named && count == 1 && !unit.lastOne.empty()) {
      return std::string(past ? unit.lastOne : unit.nextOne);
    }
    const std::string amount =
        std::to_string(count) + " " + std::string(unitName(unit, count, style));
    return past ? amount + " ago" : "in " + amount;
  }
  return "now";
}

}  // namespace varno
