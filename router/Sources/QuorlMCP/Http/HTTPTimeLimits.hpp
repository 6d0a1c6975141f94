#pragma once

#include <chrono>

namespace varno {

// The time limits of one POST of the HTTP transport and its reply.
struct HTTPTimeLimits {
  // From handing the request to the network until its response head has arrived; past it the
  // send fails as timed out.
  std::chrono::milliseconds request = std::chrono::seconds(60);
  // Longest pause without data once the head has come; past it the reply counts as broken.
  std::chrono::milliseconds idle = std::chrono::seconds(30);
  // From handing the request to the network until the end of its reply body, head included.
  std::chrono::milliseconds total = std::chrono::seconds(120);
};

}  // namespace varno
