#pragma once

#include <chrono>
#include <cmath>
#include <optional>

namespace varno::referenceSeconds {

// The skills files store dates as a JSON number: seconds since 2001-01-01 00:00:00 UTC.
inline const std::chrono::system_clock::time_point kReferenceDate =
    std::chrono::sys_days{std::chrono::year{2001} / 1 / 1};

inline double from(std::chrono::system_clock::time_point date) {
  return std::chrono::duration<double>(date - kReferenceDate).count();
}

// nullopt for a number that is not finite or lies beyond the clock's range.
inline std::optional<std::chrono::system_clock::time_point> toDate(double seconds) {
  if (!std::isfinite(seconds) || std::abs(seconds) > 9e9) return std::nullopt;
  return kReferenceDate + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                              std::chrono::duration<double>(seconds));
}

}  // namespace varno::referenceSeconds
