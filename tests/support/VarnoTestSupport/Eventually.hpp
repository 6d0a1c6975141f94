#pragma once

#include <chrono>
#include <functional>

namespace varno::testing {

// Polls `condition` until it holds or `limit` passes; for what other threads or processes do.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace varno::testing
