#include "QuorlMCP/ReplyMessageText.hpp"

#include <algorithm>

#include "QuorlMCPStore/UnicodeText.hpp"

namespace varno {
namespace {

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
    return -1;
  }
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
      index += -length;
    }
  }
  return text;
}

std::optional<std::string> replyMessageText(std::string_view bytes) {
  const std::string decoded = decodeUtf8Lossy(bytes);
  std::string text(trimWhitespaceAndNewlines(decoded));
  if (text.empty()) return std::nullopt;
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

}  // namespace varno
