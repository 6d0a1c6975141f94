#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace varno::internetDateTime {

// "2026-03-01T09:30:00Z": the moment in UTC, to the second.
std::string format(std::chrono::sys_seconds moment);

// Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a "+HH:MM" / "-HH:MM" offset. Anything else
// (fractional seconds, a missing zone, a date that does not exist) gives nullopt.
std::optional<std::chrono::sys_seconds> parse(std::string_view text);

// Reads "YYYY-MM-DDTHH:MM:SS.fff" (one or more fraction digits, kept to the microsecond)
// followed by "Z" or an offset, as the router's call log writes it. Text without a fraction
// gives nullopt, as parse() does for text with one.
std::optional<std::chrono::sys_time<std::chrono::microseconds>> parseWithFraction(
    std::string_view text);

}  // namespace varno::internetDateTime
