#pragma once

#include <chrono>
#include <string>

namespace varno {

// A moment as a locale writes it with its abbreviated date and its short time, "Dec 15, 2026,
// 3:26 PM" in US English. `locale` is an ICU locale id and `timeZone` an Olson id; empty means
// the user's (from the environment), which is what screens pass. Tests name both, so the text is
// the same on every machine.
std::string abbreviatedDateTime(std::chrono::system_clock::time_point moment,
                                const std::string& locale = {}, const std::string& timeZone = {});

}  // namespace varno
