/*
 * Converts bytes to padded Base64 text and back through 24-bit groups, three bytes to four
 * characters. Both directions share one alphabet, from which the reverse table is built at compile
 * time. Decoding is strict and gives up at the first fault, so a caller gets either all the bytes
 * or nullopt.
 */
#include "QuorlMCPStore/Text/Base64.hpp"

#include <array>
#include <cstdint>

namespace varno::base64 {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of each alphabet character; -1 for every other byte.
constexpr std::array<int, 256> makeValues() {
  std::array<int, 256> values{};
  // Zero is the value of "A", so unused entries need a mark of their own. "=" gets -1 as well,
  // which is how misplaced padding is caught.
  for (auto& value : values) value = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  }
  return values;
}
constexpr std::array<int, 256> kValues = makeValues();

}  // namespace

std::string encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
    const std::uint32_t group = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
    text += kAlphabet[(group >> 18) & 0x3F];
    text += kAlphabet[(group >> 12) & 0x3F];
    text += kAlphabet[(group >> 6) & 0x3F];
    text += kAlphabet[group & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return text;
  // The missing bytes count as zero: "M" alone gives 19 and 16, so "TQ==".
  std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
  if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
  text += kAlphabet[(group >> 18) & 0x3F];
  text += kAlphabet[(group >> 12) & 0x3F];
  text += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
  text += '=';
  return text;
}

std::optional<std::string> decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // The length is a multiple of four here, so a text that is not empty has a second-last
  // character.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t digits = last ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      int value = 0;
      if (j < digits) {
        value = kValues[static_cast<unsigned char>(text[i + j])];
        if (value < 0) return std::nullopt;
      }
      // Padding shifts in zeros, which keeps the first byte at bit 16 in a short group too.
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    bytes += static_cast<char>((group >> 16) & 0xFF);
    if (digits > 2) bytes += static_cast<char>((group >> 8) & 0xFF);
    if (digits > 3) bytes += static_cast<char>(group & 0xFF);
    // Bits below the last whole byte must be zero, or two texts would give the same bytes.
    if (digits == 2 && (group & 0xFFFF) != 0) return std::nullopt;
    // "TWF=" leaves 0x40 and is refused; "TWE=" leaves zero and gives "Ma".
    if (digits == 3 && (group & 0xFF) != 0) return std::nullopt;
  }
  return bytes;
}

}  // namespace varno::base64
