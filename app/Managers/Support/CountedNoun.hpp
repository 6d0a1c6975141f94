#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varno {

// "1 server", "0 servers", "3 servers": the count, a space, and the noun with an "s" unless the
// count is exactly 1.
inline std::string countedNoun(std::size_t count, std::string_view noun) {
  std::string text = std::to_string(count) + " ";
  text += noun;
  if (count != 1) text += "s";
  return text;
}

}  // namespace varno
