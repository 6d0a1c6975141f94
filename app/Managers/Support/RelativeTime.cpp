#include "Managers/Support/RelativeTime.hpp"

#include <array>
#include <string_view>

namespace varno {
namespace {

struct Unit {
  std::chrono::seconds length;
  std::string_view one;
  std::string_view many;
};

// Largest first. Months and years are their average lengths, so a row does not depend on the
// calendar it was drawn in.
constexpr std::array<Unit, 7> units{{
    {std::chrono::seconds(31556952), "yr.", "yr."},
    {std::chrono::seconds(2629746), "mo.", "mo."},
    {std::chrono::seconds(604800), "wk.", "wk."},
    {std::chrono::seconds(86400), "day", "days"},
    {std::chrono::seconds(3600), "hr.", "hr."},
    {std::chrono::seconds(60), "min.", "min."},
    {std::chrono::seconds(1), "sec.", "sec."},
}};

}  // namespace

RelativeTime::RelativeTime(Clock now)
    : now_(now ? std::move(now) : [] { return std::chrono::system_clock::now(); }) {}

std::string RelativeTime::describe(TimePoint moment) const { return describe(moment, now_()); }

std::string RelativeTime::describe(TimePoint moment, TimePoint now) {
  using namespace std::chrono;
  const bool past = moment <= now;
  const auto distance = duration_cast<seconds>(past ? now - moment : moment - now);
  for (const auto& unit : units) {
    const auto count = distance / unit.length;
    if (count < 1) continue;
    const std::string amount =
        std::to_string(count) + " " + std::string(count == 1 ? unit.one : unit.many);
    return past ? amount + " ago" : "in " + amount;
  }
  return "now";
}

}  // namespace varno
