#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// A filled value shorter than this many characters is not searched for: it is ordinary text
// (`${env:DEBUG}` = "1", "mcp"), no secret, and hiding it would garble every text that holds it
// ("HTTP 40[REDACTED] from …"). The same holds for each form of a longer value: "%2Fmcp" read
// back percent-decoded is "/mcp", which every url holds.
inline constexpr std::size_t kShortestHiddenValue = 6;

// What texts are searched for when secrets are hidden: a set of forms, each either one exact
// text or a text in any of the spellings values travel in. A form in any spelling matches every
// text that reads as it once decoded, character by character: each character as it is, its bytes
// percent-encoded one by one (either case of hex digits, so every partial encoding a real encoder
// makes: "/" kept by Python's quote(), "!'()*" kept by encodeURIComponent, a query parsed and
// encoded again), a space as "+", or JSON-escaped ("\/", "\"", "\\", "\n", "\u00e9", a
// surrogate pair), as a server that embeds an upstream JSON body in its words writes it.
class HiddenForms {
 public:
  // The forms a value a transport filled in may come back in: the value, its percent-decoded
  // readings (a "+" kept, or read as a space), and the stable middle of its base64 and base64url
  // encodings at each of the three alignments (the value inside a longer encoded text, as a
  // "Basic" header quotes "user:<value>"), and for a value of digits its number without leading
  // zeros, each in any spelling. None for a value of fewer than kShortestHiddenValue characters,
  // and no form of fewer characters than that.
  void addFilledValue(std::string_view value);
  // The value exactly as it is, however short: a value known to be a secret (a vault answer).
  void addExactly(std::string_view value);
  void merge(const HiddenForms& other);

  bool empty() const { return forms_.empty(); }
  std::size_t size() const { return forms_.size(); }

  // Whether an occurrence of some form may begin with this byte: lets a search skip at once
  // what cannot begin one.
  bool mayBegin(unsigned char byte) const { return (begins_[byte / 64] >> (byte % 64)) & 1U; }

  // Where the longest occurrence of any form that begins at `at` ends, or nothing. It may read
  // past `at` as far as the longest spelling of a form reaches.
  std::optional<std::size_t> occurrenceEnd(std::string_view text, std::size_t at) const;

 private:
  // One character of a form: its bytes, and its code point when it is UTF-8.
  struct Character {
    std::string bytes;
    std::optional<char32_t> codePoint;
  };
  struct Form {
    std::string text;
    bool anySpelling = false;
    std::vector<Character> characters;  // when anySpelling
  };

  void add(std::string text, bool anySpelling);
  void mayBeginWith(unsigned char byte) { begins_[byte / 64] |= std::uint64_t{1} << (byte % 64); }
  static std::optional<std::size_t> endOf(const Form& form, std::string_view text, std::size_t at);

  std::vector<Form> forms_;
  std::array<std::uint64_t, 4> begins_{};
};

}  // namespace varno
