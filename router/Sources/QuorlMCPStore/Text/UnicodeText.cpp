/*
 * Trims, splits, recases, composes, checks and escapes UTF-8 text. Two readers of bytes carry the
 * work: decodeAt yields code points for trimming, line splitting and the control checks, while
 * sequenceAt measures well-formed and ill-formed runs for validation, lossy decoding and
 * escapedUtf8. Lower-casing and NFC go through throughIcu, which converts to UTF-16 and back, and
 * fall back to a simpler result when it gives nothing. Trimming and splitting return views into
 * the caller's text, which must outlive them.
 */
#include "QuorlMCPStore/Text/UnicodeText.hpp"

#include <climits>
#include <cstdint>
#include <optional>

#include "QuorlMCPStore/Text/IcuLibrary.hpp"

namespace varno {
namespace {

// Lies above U+10FFFF, so it can't collide with a decoded character.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the code point that starts at `index`; `length` receives its byte count. A malformed
// sequence decodes as kInvalid with length 1, which no character class below contains.
char32_t decodeAt(std::string_view text, std::size_t index, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(index);
  // Stays 1 on every failing return below, so a caller that adds length moves on by one byte and
  // can't loop forever.
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t count;
  char32_t value;
  // The smallest value that needs this many bytes. C0 80 would decode to 0, below 0x80, and is
  // refused as overlong.
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    count = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    count = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return kInvalid;
  }
  // Must come before the loop, which reads up to index + count - 1.
  if (index + count > text.size()) return kInvalid;
  for (std::size_t i = 1; i < count; ++i) {
    const unsigned char next = byte(index + i);
    if ((next & 0xC0) != 0x80) return kInvalid;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return kInvalid;
  }
  length = count;
  return value;
}

// The start of the code point that ends just before `end` (end > 0).
std::size_t startOfLast(std::string_view text, std::size_t end) {
  // Steps back over at most three continuation bytes to a possible lead byte. The decoded
  // character must end exactly at `end`, otherwise the last byte stands alone: in "A" followed by
  // 0x80 the walk reaches "A", whose length 1 falls short of `end`, so the stray byte's own index
  // is returned.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  std::size_t length;
  if (decodeAt(text, start, length) == kInvalid || start + length != end) return end - 1;
  return start;
}

bool isLineBreak(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isControlOrBidiOverride(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool isSpaceSeparator(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// A tab is a control character, not a space separator, so it needs its own test.
bool isSpaceOrTab(char32_t c) { return c == 0x09 || isSpaceSeparator(c); }

bool isWhitespaceOrNewline(char32_t c) { return isSpaceOrTab(c) || isLineBreak(c); }

// Drops characters from the front, then from the back, until `drop` refuses one. An ill-formed
// byte decodes as kInvalid, which the predicates used here refuse, so it ends the trimming and is
// kept.
template <typename Predicate>
std::string_view trim(std::string_view text, Predicate drop) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length;
    if (!drop(decodeAt(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  // When the first loop consumed the whole text, begin equals end and an empty view results.
  while (end > begin) {
    const std::size_t start = startOfLast(text, end);
    std::size_t length;
    if (!drop(decodeAt(text, start, length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `index`, or the length of its maximal ill-formed
// subpart negated (at least one byte).
int sequenceAt(std::string_view bytes, std::size_t index) {
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byteAt(index);
  if (lead < 0x80) return 1;
  int length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    // Continuation bytes, 0xC0, 0xC1 and 0xF5 upwards can't start a character, so each is an
    // ill-formed part of one byte.
    return -1;
  }
  // Only the second byte has a narrowed range. A failure reports the bytes accepted so far,
  // without the offending one, so that byte is read again as a possible start: E2 82 41 gives -2
  // and the 41 survives as "A".
  for (int offset = 1; offset < length; ++offset) {
    if (index + offset >= bytes.size()) return -offset;
    const unsigned char next = byteAt(index + offset);
    const unsigned char min = offset == 1 ? low : 0x80;
    const unsigned char max = offset == 1 ? high : 0xBF;
    if (next < min || next > max) return -offset;
  }
  return length;
}

}  // namespace

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
  return trim(text, isWhitespaceOrNewline);
}

std::string_view trimSpacesAndTabs(std::string_view text) { return trim(text, isSpaceOrTab); }

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t lineStart = 0;
  std::size_t index = 0;
  while (index < text.size()) {
    std::size_t length;
    const char32_t c = decodeAt(text, index, length);
    if (!isLineBreak(c)) {
      index += length;
      continue;
    }
    lines.push_back(text.substr(lineStart, index - lineStart));
    // The pair is consumed as one break; otherwise CRLF would add an empty line between each two
    // lines.
    if (c == '\r' && index + 1 < text.size() && text[index + 1] == '\n') length = 2;
    index += length;
    lineStart = index;
  }
  // Runs even when nothing follows the last break, so "a\n" gives "a" and "", and empty text gives
  // one empty line.
  lines.push_back(text.substr(lineStart));
  return lines;
}

namespace {

// Text through ICU as UTF-16: `change` fills its output from the wide text and reports the length
// it needs when the buffer was too small. Nullopt when ICU is missing or a step fails.
template <typename Change>
std::optional<std::string> throughIcu(const IcuFunctions* icu, std::string_view text,
                                      const Change& change) {
  // ICU counts in int32_t, so the sizes cast below must fit one; the bound also leaves room for
  // the 16 extra units.
  if (icu == nullptr || text.size() > static_cast<std::size_t>(INT32_MAX / 3)) return std::nullopt;
  // Calls once with the buffer as it is and, if ICU reports an overflow, once more with the length
  // it asked for. The status has to be reset in between, because ICU functions return at once when
  // handed a failure. Afterwards the buffer is cut to the length written, which the next step
  // relies on as its input size.
  const auto fill = [](auto& buffer, const auto& call) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = call(buffer.data(), static_cast<int32_t>(buffer.size()), status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      buffer.resize(static_cast<std::size_t>(length));
      status = U_ZERO_ERROR;
      length = call(buffer.data(), static_cast<int32_t>(buffer.size()), status);
    }
    buffer.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return U_SUCCESS(status);
  };
  // Ill-formed sequences become U+FFFD, as when ICU reads UTF-8 into its own strings.
  std::u16string wide(text.size(), u'\0');
  // The 16 spare units are only a first guess for text that grows; fill enlarges the buffer when
  // they are too few. `wide` needs none, as UTF-16 never takes more units than UTF-8 takes bytes.
  std::u16string changed(text.size() + 16, u'\0');
  std::string result(text.size() + 16, '\0');
  // The order is fixed: each step reads the buffer the one before filled, and && stops at the
  // first failure.
  const bool done =
      fill(wide,
           [&](char16_t* out, int32_t capacity, UErrorCode& status) {
             int32_t length = 0;
             icu->strFromUTF8WithSub(out, capacity, &length, text.data(),
                                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
             return length;
           }) &&
      fill(changed, [&](char16_t* out, int32_t capacity,
                        UErrorCode& status) { return change(wide, out, capacity, status); }) &&
      fill(result, [&](char* out, int32_t capacity, UErrorCode& status) {
        int32_t length = 0;
        icu->strToUTF8(out, capacity, &length, changed.data(), static_cast<int32_t>(changed.size()),
                       &status);
        return length;
      });
  if (!done) return std::nullopt;
  return result;
}

bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string unicodeLowercase(std::string_view text) {
  std::string lowered(text);
  // Bytes of multi-byte characters are all 0x80 or above, so this loop can't damage them, and its
  // result also serves as the fallback.
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (isAscii(text)) return lowered;
  // Without ICU only the ASCII letters are lowered (done above).
  const IcuFunctions* icu = icuFunctions();
  auto result = throughIcu(
      icu, text,
      [&](const std::u16string& wide, char16_t* out, int32_t capacity, UErrorCode& status) {
        return icu->strToLower(out, capacity, wide.data(), static_cast<int32_t>(wide.size()), "",
                               &status);
      });
  return result ? std::move(*result) : lowered;
}

std::string unicodeNFC(std::string_view text) {
  // ASCII text is already in NFC, so ICU is not asked for at all.
  if (isAscii(text)) return std::string(text);
  const IcuFunctions* icu = icuFunctions();
  UErrorCode instanceStatus = U_ZERO_ERROR;
  const UNormalizer2* nfc = icu != nullptr ? icu->nfcInstance(&instanceStatus) : nullptr;
  if (nfc == nullptr || U_FAILURE(instanceStatus)) return std::string(text);
  auto result = throughIcu(
      icu, text,
      [&](const std::u16string& wide, char16_t* out, int32_t capacity, UErrorCode& status) {
        return icu->normalize(nfc, wide.data(), static_cast<int32_t>(wide.size()), out, capacity,
                              &status);
      });
  return result ? std::move(*result) : std::string(text);
}

bool isValidUtf8(std::string_view bytes) { return !firstIllFormedUtf8Byte(bytes); }

std::optional<std::size_t> firstIllFormedUtf8Byte(std::string_view bytes) {
  for (std::size_t index = 0; index < bytes.size();) {
    const int length = sequenceAt(bytes, index);
    // Any negative length marks the start of an ill-formed part, which is the position wanted; its
    // size doesn't matter here.
    if (length < 0) return index;
    index += static_cast<std::size_t>(length);
  }
  return std::nullopt;
}

std::size_t utf8CharacterLengthAt(std::string_view bytes, std::size_t index) {
  // An index at or past the end gives 0 just like an ill-formed byte, so a caller that must tell
  // them apart checks the bound itself.
  if (index >= bytes.size()) return 0;
  const int length = sequenceAt(bytes, index);
  return length > 0 ? static_cast<std::size_t>(length) : 0;
}

std::string escapedUtf8(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(bytes.size());
  std::size_t index = 0;
  while (index < bytes.size()) {
    const std::size_t length = utf8CharacterLengthAt(bytes, index);
    // Goes on by a single byte, not by the whole ill-formed part, so that no byte is lost.
    if (length == 0) {
      const auto byte = static_cast<unsigned char>(bytes[index++]);
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
      continue;
    }
    // Doubling keeps the result unambiguous: the byte FF becomes \xff, while those four characters
    // in the input become \\xff. Looking at the first byte is enough, as a backslash is a
    // character of one byte.
    if (bytes[index] == '\\') escaped += '\\';
    escaped.append(bytes.substr(index, length));
    index += length;
  }
  return escaped;
}

std::string decodeUtf8Lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t index = 0;
  while (index < bytes.size()) {
    const int length = sequenceAt(bytes, index);
    if (length > 0) {
      text.append(bytes.substr(index, length));
      index += length;
    } else {
      text.append(kReplacementCharacter);
      // The negated length skips the whole ill-formed part, so E2 82 41 yields one U+FFFD and then
      // "A".
      index += -length;
    }
  }
  return text;
}

bool containsControlOrBidiOverride(std::string_view text) {
  for (std::size_t index = 0; index < text.size();) {
    std::size_t length;
    const char32_t c = decodeAt(text, index, length);
    if (c == kInvalid || isControlOrBidiOverride(c)) return true;
    index += length;
  }
  return false;
}

std::string escapeControlsAndBidiOverrides(std::string_view text, bool keepLineFeeds) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t index = 0; index < text.size();) {
    std::size_t length;
    const char32_t c = decodeAt(text, index, length);
    if (c == kInvalid) {
      // decodeAt set length to 1, so the step at the loop's end passes just this byte.
      const auto byte = static_cast<unsigned char>(text[index]);
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
    } else if (isControlOrBidiOverride(c) && !(keepLineFeeds && c == '\n')) {
      escaped += "\\u";
      // Four digits are enough because every character in the class lies below U+10000. ESC (0x1B)
      // gives 0, 0, 1, B.
      for (int shift = 12; shift >= 0; shift -= 4) escaped += kHex[(c >> shift) & 0xF];
    } else {
      escaped.append(text.substr(index, length));
    }
    index += length;
  }
  return escaped;
}

std::string shownOnOneLine(std::string_view text, std::size_t limit) {
  std::string shown;
  for (std::size_t index = 0; index < text.size();) {
    // Tested only where a character starts, so none is cut in half: with limit 4, "abcéd" keeps
    // the two-byte é that starts at byte 3 and becomes "abcé…". Text of exactly `limit` bytes ends
    // the loop first and gets no ellipsis.
    if (index >= limit) return shown + "\u2026";
    std::size_t length;
    const char32_t c = decodeAt(text, index, length);
    // A byte that is not UTF-8 stays: it cannot be mistaken for the characters below.
    if (c != kInvalid && isControlOrBidiOverride(c)) {
      shown += '?';
    } else {
      shown.append(text.substr(index, length));
    }
    index += length;
  }
  return shown;
}

}  // namespace varno
