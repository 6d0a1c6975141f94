#include "QuorlMCPStore/Files/FileModeText.hpp"

#include <fstream>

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
  if (mode > 0777) return std::nullopt;
  return mode;
}

unsigned withinUmask(unsigned mode) {
  // The umask is read, not set and set back (umask(2) would change it for every thread for a
  // moment); without the line (an old kernel) the usual 022 stands for it.
  unsigned mask = 022;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    std::size_t at = 6;
    while (at < line.size() && (line[at] == '\t' || line[at] == ' ')) ++at;
    if (const auto read = parse(std::string_view(line).substr(at))) mask = *read;
    break;
  }
  return mode & 0777u & ~mask;
}

}  // namespace varno::fileMode
