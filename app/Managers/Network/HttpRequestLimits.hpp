#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace varno {

// What one HTTP request may cost before it fails instead: time in all, time without any data
// arriving (none: only the time in all counts), and the largest reply body, past which the
// transfer stops at once. The defaults are what a plain request gets.
struct HttpRequestLimits {
  std::chrono::milliseconds total{std::chrono::seconds(60)};
  std::optional<std::chrono::milliseconds> withoutData;
  std::size_t maxBodyBytes = 32 * 1024 * 1024;
};

}  // namespace varno
