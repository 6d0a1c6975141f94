#include "QuorlMCP/Vault/HiddenForms.hpp"

#include <algorithm>

namespace varno {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte a "%" and two hex digits at `at` stand for, if they are there.
std::optional<unsigned char> percentByteAt(std::string_view text, std::size_t at) {
  if (at + 2 >= text.size() || text[at] != '%') return std::nullopt;
  const int high = hexValue(text[at + 1]);
  const int low = hexValue(text[at + 2]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<unsigned char>(high * 16 + low);
}

// The code unit four hex digits after "\u" at `at` stand for, if they are there.
std::optional<char32_t> jsonUnitAt(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  char32_t unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hexValue(text[i]);
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<char32_t>(digit);
  }
  return unit;
}

// The letter JSON writes after a backslash for this character, if it has one.
std::optional<char> jsonShortEscape(char32_t c) {
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '/':
      return '/';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return std::nullopt;
  }
}

// The length of the UTF-8 sequence at `at` and its code point, or nothing for a byte that does
// not begin a well-formed one.
std::optional<std::pair<std::size_t, char32_t>> utf8At(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t point = 0;
  if (lead < 0x80) return std::pair<std::size_t, char32_t>{1, lead};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    point = (point << 6) | (next & 0x3F);
  }
  const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
  if (overlong || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
  return std::pair<std::size_t, char32_t>{length, point};
}

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) {
    const auto sequence = utf8At(text, at);
    at += sequence ? sequence->first : 1;
  }
  return count;
}

std::string percentDecoded(std::string_view value, bool plusAsSpace) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (const auto byte = percentByteAt(value, i)) {
      out += static_cast<char>(*byte);
      i += 2;
    } else if (value[i] == '+' && plusAsSpace) {
      out += ' ';
    } else {
      out += value[i];
    }
  }
  return out;
}

// The characters of the encoding of `value` at byte offset `alignment` (0, 1 or 2) of a longer
// encoded text that depend on the value's bytes alone: what any such text holds of it, whatever
// stands before and after.
std::string base64Middle(std::string_view value, std::size_t alignment, bool url) {
  const char* alphabet = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                             : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t firstBit = 8 * alignment;
  const std::size_t endBit = firstBit + 8 * value.size();
  const auto bitAt = [&](std::size_t bit) {
    if (bit < firstBit || bit >= endBit) return 0;
    const auto byte = static_cast<unsigned char>(value[(bit - firstBit) / 8]);
    return (byte >> (7 - (bit - firstBit) % 8)) & 1;
  };
  std::string out;
  for (std::size_t group = (firstBit + 5) / 6; 6 * group + 6 <= endBit; ++group) {
    int index = 0;
    for (std::size_t bit = 6 * group; bit < 6 * group + 6; ++bit) index = index * 2 + bitAt(bit);
    out += alphabet[index];
  }
  return out;
}

// Without repeats: the places a search can stand after some characters of a form.
void addPlace(std::vector<std::size_t>& places, std::size_t place) {
  if (std::find(places.begin(), places.end(), place) == places.end()) places.push_back(place);
}

}  // namespace

void HiddenForms::addFilledValue(std::string_view value) {
  if (characterCount(value) < kShortestHiddenValue) return;
  add(std::string(value), true);
  add(percentDecoded(value, false), true);
  add(percentDecoded(value, true), true);
  for (std::size_t alignment = 0; alignment < 3; ++alignment) {
    for (const bool url : {false, true}) add(base64Middle(value, alignment, url), true);
  }
  // A value of digits comes back as a number without its leading zeros ("0739…" read by a
  // server as the number 739…): that reading is a form too, when it is still long enough.
  if (value.find_first_not_of("0123456789") == std::string_view::npos) {
    const std::size_t first = value.find_first_not_of('0');
    if (first != 0 && first != std::string_view::npos) add(std::string(value.substr(first)), true);
  }
}

void HiddenForms::addExactly(std::string_view value) {
  if (!value.empty()) add(std::string(value), false);
}

void HiddenForms::merge(const HiddenForms& other) {
  for (const Form& form : other.forms_) add(form.text, form.anySpelling);
}

void HiddenForms::add(std::string text, bool anySpelling) {
  if (text.empty() || (anySpelling && characterCount(text) < kShortestHiddenValue)) return;
  for (const Form& form : forms_) {
    if (form.text == text && (form.anySpelling || !anySpelling)) return;
  }
  Form form{std::move(text), anySpelling, {}};
  mayBeginWith(static_cast<unsigned char>(form.text[0]));
  if (anySpelling) {
    for (std::size_t at = 0; at < form.text.size();) {
      const auto sequence = utf8At(form.text, at);
      const std::size_t length = sequence ? sequence->first : 1;
      form.characters.push_back(
          Character{form.text.substr(at, length),
                    sequence ? std::optional<char32_t>(sequence->second) : std::nullopt});
      at += length;
    }
    mayBeginWith('%');
    mayBeginWith('\\');
    if (form.text[0] == ' ') mayBeginWith('+');
  }
  forms_.push_back(std::move(form));
}

std::optional<std::size_t> HiddenForms::occurrenceEnd(std::string_view text, std::size_t at) const {
  std::optional<std::size_t> longest;
  for (const Form& form : forms_) {
    const std::optional<std::size_t> end = endOf(form, text, at);
    if (end && (!longest || *end > *longest)) longest = end;
  }
  return longest;
}

std::optional<std::size_t> HiddenForms::endOf(const Form& form, std::string_view text,
                                              std::size_t at) {
  if (!form.anySpelling) {
    if (text.substr(at).starts_with(form.text)) return at + form.text.size();
    return std::nullopt;
  }
  // Every place a reading of the characters so far can end; a character may be spelled in
  // several ways that match at once ("%25" is "%" and also "%", "2", "5").
  thread_local std::vector<std::size_t> places;
  thread_local std::vector<std::size_t> next;
  thread_local std::vector<std::size_t> bytePlaces;
  thread_local std::vector<std::size_t> byteNext;
  places.assign(1, at);
  for (const Character& character : form.characters) {
    next.clear();
    for (const std::size_t place : places) {
      // Each byte as it is or percent-encoded.
      bytePlaces.assign(1, place);
      for (const char byte : character.bytes) {
        byteNext.clear();
        for (const std::size_t from : bytePlaces) {
          if (from < text.size() && text[from] == byte) addPlace(byteNext, from + 1);
          if (percentByteAt(text, from) == static_cast<unsigned char>(byte)) {
            addPlace(byteNext, from + 3);
          }
        }
        bytePlaces.swap(byteNext);
        if (bytePlaces.empty()) break;
      }
      for (const std::size_t end : bytePlaces) addPlace(next, end);
      if (place >= text.size()) continue;
      if (character.bytes == " " && text[place] == '+') addPlace(next, place + 1);
      if (text[place] != '\\' || !character.codePoint) continue;
      // JSON-escaped.
      const char32_t point = *character.codePoint;
      const std::optional<char> letter = jsonShortEscape(point);
      if (letter && place + 1 < text.size() && text[place + 1] == *letter) {
        addPlace(next, place + 2);
      }
      if (point < 0x10000) {
        if (jsonUnitAt(text, place) == point) addPlace(next, place + 6);
      } else {
        const char32_t high = 0xD800 + ((point - 0x10000) >> 10);
        const char32_t low = 0xDC00 + ((point - 0x10000) & 0x3FF);
        if (jsonUnitAt(text, place) == high && jsonUnitAt(text, place + 6) == low) {
          addPlace(next, place + 12);
        }
      }
    }
    if (next.empty()) return std::nullopt;
    places.swap(next);
  }
  return *std::max_element(places.begin(), places.end());
}

}  // namespace varno
