/*
 * Turns permission bits into four octal digits and back.
 */
#include "QuorlMCPStore/Files/FileModeText.hpp"

namespace varno::fileMode {

std::string text(unsigned mode) {
  std::string text;
  for (int shift = 9; shift >= 0; shift -= 3) {
    text.push_back(static_cast<char>('0' + ((mode >> shift) & 07)));
  }
  return text;
}

std::optional<unsigned> parse(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned mode = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '7') return std::nullopt;
    mode = mode * 8 + static_cast<unsigned>(digit - '0');
  }
  // Four digits can reach 07777, so "1755" passes the length and digit checks and is refused here,
  // while "0755" gives 0755.
  if (mode > 0777) return std::nullopt;
  return mode;
}

}  // namespace varno::fileMode
