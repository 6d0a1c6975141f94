#include "QuorlMCPStore/Text/ShellWords.hpp"

#include <cstddef>

namespace varno {
namespace {

// The length of the well-formed UTF-8 character at `index` and its value; length 0 for a byte
// that starts none.
struct Character {
  char32_t value = 0;
  std::size_t length = 0;
};

Character characterAt(std::string_view text, std::size_t index) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(index);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t lowest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, lowest = 0x10000;
  } else {
    return {};
  }
  if (index + length > text.size()) return {};
  for (std::size_t at = index + 1; at < index + length; ++at) {
    if ((byte(at) & 0xC0) != 0x80) return {};
    value = (value << 6) | (byte(at) & 0x3F);
  }
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, length};
}

// Characters that steer a terminal, hide themselves or reorder the text around them.
bool isHidden(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

bool isPlainWordByte(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '@':
    case '%':
    case '+':
    case '=':
    case ':':
    case ',':
    case '.':
    case '/':
    case '_':
    case '-':
      return true;
    default:
      return false;
  }
}

void appendHexBytes(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
}

// A hidden character (or a byte that is not UTF-8) as an escape both a reader and a shell's
// $'…' understand.
void appendEscape(std::string& out, std::string_view bytes) {
  if (bytes.size() == 1) {
    switch (bytes.front()) {
      case '\n':
        out += "\\n";
        return;
      case '\t':
        out += "\\t";
        return;
      case '\r':
        out += "\\r";
        return;
      default:
        break;
    }
  }
  appendHexBytes(out, bytes);
}

// Calls `each(bytes, hidden)` for every character of `text`, a byte that is not UTF-8 counting
// as one hidden character.
template <typename Each>
void forEachCharacter(std::string_view text, Each each) {
  for (std::size_t index = 0; index < text.size();) {
    const Character c = characterAt(text, index);
    const std::size_t length = c.length == 0 ? 1 : c.length;
    each(text.substr(index, length), c.length == 0 || isHidden(c.value));
    index += length;
  }
}

}  // namespace

std::string shellQuotedWord(std::string_view word) {
  if (word.empty()) return "''";
  bool plain = true;
  bool hidden = false;
  for (const char c : word) plain = plain && isPlainWordByte(c);
  if (plain) return std::string(word);
  forEachCharacter(word, [&](std::string_view, bool isHiddenCharacter) {
    hidden = hidden || isHiddenCharacter;
  });
  std::string quoted;
  quoted.reserve(word.size() + 8);
  if (!hidden) {
    quoted += '\'';
    for (const char c : word) {
      if (c == '\'') {
        quoted += "'\\''";
      } else {
        quoted += c;
      }
    }
    quoted += '\'';
    return quoted;
  }
  quoted += "$'";
  forEachCharacter(word, [&](std::string_view bytes, bool isHiddenCharacter) {
    if (isHiddenCharacter) {
      appendEscape(quoted, bytes);
    } else if (bytes == "\\" || bytes == "'") {
      quoted += '\\';
      quoted += bytes;
    } else {
      quoted += bytes;
    }
  });
  quoted += '\'';
  return quoted;
}

std::string shellQuotedWords(const std::vector<std::string>& words) {
  std::string line;
  for (std::size_t index = 0; index < words.size(); ++index) {
    if (index > 0) line += ' ';
    line += shellQuotedWord(words[index]);
  }
  return line;
}

std::string shellCommandLine(std::string_view program, const std::vector<std::string>& arguments) {
  std::string line = shellQuotedWord(program);
  for (const std::string& argument : arguments) line += ' ' + shellQuotedWord(argument);
  return line;
}

std::string visibleControlCharacters(std::string_view text, bool keepLineFeeds) {
  std::string shown;
  shown.reserve(text.size());
  forEachCharacter(text, [&](std::string_view bytes, bool isHiddenCharacter) {
    if (isHiddenCharacter && !(keepLineFeeds && bytes == "\n")) {
      appendEscape(shown, bytes);
    } else {
      shown += bytes;
    }
  });
  return shown;
}

}  // namespace varno
