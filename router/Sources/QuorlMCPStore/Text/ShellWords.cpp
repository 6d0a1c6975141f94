/*
 * Quotes words one at a time for a POSIX shell and joins them with blanks.
 */
#include "QuorlMCPStore/Text/ShellWords.hpp"

namespace varno {
namespace {

bool isPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
}

}  // namespace

std::string ShellWords::quoted(std::string_view word) {
  bool plain = !word.empty();
  for (const char c : word) plain = plain && isPlain(c);
  if (plain) return std::string(word);
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      // No escape works inside single quotes, so this closes them, adds an escaped quote and
      // reopens them: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string ShellWords::joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    // Empty only before the first word, since even an empty word adds two quotes.
    if (!out.empty()) out += ' ';
    out += quoted(word);
  }
  return out;
}

}  // namespace varno
