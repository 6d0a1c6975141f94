#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varno {

// Words written the way a POSIX shell reads them back: a word of plain characters (letters,
// digits and "@%+=:,./_-") as it is, any other in single quotes, an inner single quote as '\''
// and the empty word as ''. So a list of arguments joined by blanks keeps its boundaries: no
// two lists read alike.
class ShellWords {
 public:
  static std::string quoted(std::string_view word);
  // Each word quoted, joined by single blanks.
  static std::string joined(const std::vector<std::string>& words);
};

}  // namespace varno
