#pragma once

#include <chrono>
#include <optional>

namespace varno::referenceDate {

// The application's compact files store dates as a JSON number: seconds since
// 2001-01-01 00:00:00 UTC, fractions kept.
double secondsSinceReference(std::chrono::system_clock::time_point date);
// nullopt for a number that is not finite or lies beyond the clock's range (the year 2262).
std::optional<std::chrono::system_clock::time_point> fromSecondsSinceReference(double seconds);

}  // namespace varno::referenceDate
