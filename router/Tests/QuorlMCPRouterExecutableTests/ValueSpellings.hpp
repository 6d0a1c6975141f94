#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The spellings a value travels in, as real encoders write them, and what each looks like once
// the value is hidden: the table the hiding is tested over, in the library and through the
// router alike.
namespace varno::testing {

// Every byte percent-encoded except letters, digits, "-._~" and `kept`; a space as "+" when
// asked.
inline std::string percentEncoded(std::string_view value, std::string_view kept = {},
                                  bool spaceAsPlus = false, bool lowerCase = false,
                                  std::string_view unreserved = "-._~") {
  const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  for (const char byte : value) {
    const auto c = static_cast<unsigned char>(byte);
    if (std::isalnum(c) || unreserved.find(byte) != std::string_view::npos ||
        kept.find(byte) != std::string_view::npos) {
      out += byte;
    } else if (byte == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      out += {'%', digits[c >> 4], digits[c & 0x0F]};
    }
  }
  return out;
}

// As a JSON writer that escapes "/" writes the value inside a string.
inline std::string jsonEscaped(std::string_view value) {
  std::string out;
  for (const char byte : value) {
    if (byte == '/' || byte == '"' || byte == '\\') out += '\\';
    out += byte;
  }
  return out;
}

// Every character as "\u00XX" (the value is ASCII).
inline std::string unicodeEscaped(std::string_view value) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const char byte : value) {
    const auto c = static_cast<unsigned char>(byte);
    out += {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 0x0F]};
  }
  return out;
}

inline std::string base64(std::string_view bytes, bool url) {
  const char* alphabet = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                             : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t bits = 0;
  unsigned buffer = 0;
  for (const char byte : bytes) {
    buffer = (buffer << 8) | static_cast<unsigned char>(byte);
    bits += 8;
    while (bits >= 6) {
      out += alphabet[(buffer >> (bits - 6)) & 0x3F];
      bits -= 6;
    }
  }
  if (bits > 0) out += alphabet[(buffer << (6 - bits)) & 0x3F];
  while (!url && out.size() % 4 != 0) out += '=';
  return out;
}

struct Spelling {
  std::string label;
  std::string text;    // the value as it travels
  std::string hidden;  // what the text reads as once the value is hidden
};

// "Basic <base64 of user:value>": the characters that stand for the value's bits alone are
// hidden; those that also carry the user's name or the padding after it stay.
inline Spelling basicHeader(const std::string& user, const std::string& value, bool url) {
  const std::string encoded = base64(user + ":" + value, url);
  const std::size_t before = user.size() + 1;
  const std::size_t first = (8 * before + 5) / 6;
  const std::size_t end = 8 * (before + value.size()) / 6;
  return {
      std::string(url ? "base64url" : "base64") + " after " + std::to_string(before % 3) + " bytes",
      "Basic " + encoded, "Basic " + encoded.substr(0, first) + "[REDACTED]" + encoded.substr(end)};
}

// The value as it is, percent-encoded as the common encoders do, JSON-escaped, and inside
// base64 and base64url at each of the three alignments.
inline std::vector<Spelling> spellingsOf(const std::string& value) {
  const std::string hidden = "[REDACTED]";
  std::vector<Spelling> spellings = {
      {"as it is", value, hidden},
      {"every byte percent-encoded", percentEncoded(value), hidden},
      {"lower-case hex", percentEncoded(value, {}, false, true), hidden},
      {"Python quote() keeping /", percentEncoded(value, "/"), hidden},
      {"Python urlencode (+ for a space)", percentEncoded(value, {}, true), hidden},
      {"a query parsed and encoded again (URLSearchParams)",
       percentEncoded(value, {}, true, false, "*-._"), hidden},
      {"encodeURIComponent keeping !'()*", percentEncoded(value, "!'()*"), hidden},
      {"a query parsed and encoded again (a WHATWG URL)",
       percentEncoded(value, "!$&()*+,/:;=?@[\\]^`{|}"), hidden},
      {"JSON-escaped (\\/, \\\", \\\\)", jsonEscaped(value), hidden},
      {"JSON-escaped as \\u00XX", unicodeEscaped(value), hidden},
      {"percent-encoded keeping /, then JSON-escaped", jsonEscaped(percentEncoded(value, "/")),
       hidden},
  };
  for (const bool url : {false, true}) {
    for (const std::string user : {"me", "you", "user"}) {
      spellings.push_back(basicHeader(user, value, url));
    }
  }
  return spellings;
}

}  // namespace varno::testing
