#include "Support/ReferenceDate.hpp"

#include <cmath>

namespace varno::referenceDate {
namespace {

using namespace std::chrono;

constexpr sys_seconds kReference = sys_days{2001y / 1 / 1};

}  // namespace

double secondsSinceReference(system_clock::time_point date) {
  return duration<double>(date - kReference).count();
}

std::optional<system_clock::time_point> fromSecondsSinceReference(double seconds) {
  // The clock counts nanoseconds in 64 bits from 1970: about 292 years either way.
  constexpr double kLimit = 8.0e9;
  if (!std::isfinite(seconds) || std::fabs(seconds) > kLimit) return std::nullopt;
  return kReference + round<system_clock::duration>(duration<double>(seconds));
}

}  // namespace varno::referenceDate
