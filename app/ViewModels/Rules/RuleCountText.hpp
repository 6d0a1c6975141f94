#pragma once

#include <cstddef>
#include <string>

namespace varno {

// "1 rule", "0 rules", "3 rules": the count the rules screens and sheets write.
inline std::string ruleCountText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " rule" : " rules");
}

}  // namespace varno
