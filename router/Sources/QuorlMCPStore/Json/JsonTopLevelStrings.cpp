/*
 * Pulls the string values of chosen top-level members out of a JSON text without building a
 * document. A hand-written scan runs first; where it gives up, its partial results go with it and
 * the text passes a depth check and then nlohmann's SAX parser, whose events feed a handler. Both
 * routes keep the same rules: a wanted member counts only directly inside the root object, a later
 * duplicate overrides an earlier one, and a value that is not a string leaves its slot empty.
 * Results line up with the wanted keys by index.
 */
#include "QuorlMCPStore/Json/JsonTopLevelStrings.hpp"

#include <array>
#include <cstddef>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Json/JsonNestingDepth.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

// Follows the parser's events and keeps only the string values of the wanted members of the
// outermost object; everything else is checked by the parser and dropped.
class TopLevelStringsHandler {
 public:
  explicit TopLevelStringsHandler(const std::vector<std::string_view>& keys)
      : keys_(keys), values_(keys.size()) {}

  bool rootIsObject() const { return rootIsObject_; }
  std::vector<std::optional<std::string>> take() { return std::move(values_); }

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(AnyCodable::number_integer_t) { return scalar(); }
  bool number_unsigned(AnyCodable::number_unsigned_t) { return scalar(); }
  bool number_float(AnyCodable::number_float_t, const AnyCodable::string_t&) { return scalar(); }
  bool binary(AnyCodable::binary_t&) { return scalar(); }

  bool string(AnyCodable::string_t& value) {
    // `pending_` is set by key() alone, so the elements of a top-level array are never kept.
    if (depth_ == 1 && pending_) values_[*pending_] = std::move(value);
    pending_.reset();
    return true;
  }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // Keys of nested objects are passed over. A repeated member is simply matched again, so
  // {"a":"x","a":1} ends with no value for "a".
  bool key(AnyCodable::string_t& name) {
    if (depth_ != 1) return true;
    pending_.reset();
    for (std::size_t index = 0; index < keys_.size(); ++index) {
      if (keys_[index] == name) pending_ = index;
    }
    return true;
  }

  // Throwing here, rather than returning false, means malformed text never reaches the code after
  // sax_parse.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    throw JsonParseError(error.what());
  }

 private:
  // A wanted member whose value is not a string has no string value.
  bool scalar() {
    if (depth_ == 1 && pending_) values_[*pending_].reset();
    pending_.reset();
    return true;
  }

  bool open(bool object) {
    if (depth_ == 0) rootIsObject_ = object;
    // Runs before the depth grows, so a wanted member that holds an object or array is emptied,
    // and nothing inside it can be taken for its value.
    scalar();
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  // Held by reference: the caller's vector must outlive the handler.
  const std::vector<std::string_view>& keys_;
  std::vector<std::optional<std::string>> values_;
  // Index in `keys_` of the wanted member whose value comes next; the value's event clears it.
  std::optional<std::size_t> pending_;
  std::size_t depth_ = 0;
  bool rootIsObject_ = false;
};

using TopLevelStrings = std::optional<std::vector<std::optional<std::string>>>;

// A scan of well-formed JSON with no parser behind it: a start-up reads thousands of cached
// schemas, and nlohmann's lexer copied every string of each one character by character. It
// checks the text as the parser would and keeps only the wanted top-level strings, and gives up
// (nullopt) at anything it does not take on itself: malformed text, nesting past the limit, a
// number that could overflow, an escaped key, a surrogate escape, a byte-order mark. The parser
// then gives the answer, or its exact error.
class FastTopLevelScan {
 public:
  FastTopLevelScan(std::string_view text, const std::vector<std::string_view>& keys)
      : text_(text), keys_(keys), values_(keys.size()) {}

  // The two levels of optional differ in meaning: an empty outer one says the scan gave up, while
  // a filled outer one around an empty inner one says the JSON is sound but its root is not an
  // object. {"a":"x"} passes through value, objectStart, key, value and afterValue, where depth 0
  // ends the scan.
  std::optional<TopLevelStrings> run() {
    enum class State { value, arrayStart, objectStart, key, afterValue };
    std::array<char, kMaxJsonDepth> open{};  // '{' or '[' per nesting level
    std::size_t depth = 0;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t pending = kNone;  // the wanted key whose value comes next
    bool rootIsObject = false;
    State state = State::value;
    for (;;) {
      skipWhitespace();
      switch (state) {
        case State::value: {
          if (at_ >= text_.size()) return std::nullopt;
          const char c = text_[at_];
          // False for the root itself and for the elements of a top-level array, so neither can
          // fill a slot.
          const bool member = depth == 1 && open[0] == '{';
          if (c == '{' || c == '[') {
            // Tested before the push, which keeps the write to `open` in range: kMaxJsonDepth
            // levels fit, and one more gives up.
            if (depth == open.size()) return std::nullopt;
            if (depth == 0) rootIsObject = c == '{';
            if (member && pending != kNone) values_[pending].reset();
            pending = kNone;
            open[depth++] = c;
            ++at_;
            state = c == '{' ? State::objectStart : State::arrayStart;
            continue;
          }
          if (c == '"') {
            std::string_view raw;
            bool escaped = false;
            if (!string(raw, escaped)) return std::nullopt;
            if (member && pending != kNone) {
              // Only a string that is kept pays for decoding; others have been checked by string()
              // and are skipped.
              if (escaped) {
                auto unescaped = unescape(raw);
                if (!unescaped) return std::nullopt;
                values_[pending] = std::move(*unescaped);
              } else {
                values_[pending] = std::string(raw);
              }
            }
          } else if (!(c == 't'   ? literal("true")
                       : c == 'f' ? literal("false")
                       : c == 'n' ? literal("null")
                                  : number())) {
            return std::nullopt;
          } else if (member && pending != kNone) {
            values_[pending].reset();
          }
          pending = kNone;
          state = State::afterValue;
          continue;
        }
        // The only state in which "]" may stand where an element could. After a comma the state is
        // `value`, so [1,] is refused.
        case State::arrayStart:
          if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            --depth;
            state = State::afterValue;
          } else {
            state = State::value;
          }
          continue;
        case State::objectStart:
          if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            --depth;
            state = State::afterValue;
            continue;
          }
          // A comma leads straight to `key`, past the "}" test above, so {"a":1,} is refused.
          [[fallthrough]];
        case State::key: {
          if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
          std::string_view name;
          bool escaped = false;
          if (!string(name, escaped) || (escaped && depth == 1)) return std::nullopt;
          if (depth == 1) {
            pending = kNone;
            for (std::size_t index = 0; index < keys_.size(); ++index) {
              if (keys_[index] == name) pending = index;
            }
          }
          skipWhitespace();
          if (at_ >= text_.size() || text_[at_] != ':') return std::nullopt;
          ++at_;
          state = State::value;
          continue;
        }
        case State::afterValue: {
          if (depth == 0) {
            // Whitespace has been skipped by now, so whatever is left is trailing text.
            if (at_ != text_.size()) return std::nullopt;
            if (!rootIsObject) return TopLevelStrings();
            return TopLevelStrings(std::move(values_));
          }
          if (at_ >= text_.size()) return std::nullopt;
          const char c = text_[at_++];
          const bool inObject = open[depth - 1] == '{';
          if (c == ',') {
            state = inObject ? State::key : State::value;
          } else if (c == (inObject ? '}' : ']')) {
            // The state stays afterValue, since the container just closed is itself a finished
            // value of the one around it.
            --depth;
          } else {
            return std::nullopt;
          }
          continue;
        }
      }
    }
  }

 private:
  void skipWhitespace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool literal(std::string_view word) {
    // The byte after the word is not looked at: in "truex" the "x" is refused by afterValue.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::size_t digits() {
    const std::size_t from = at_;
    while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
    return at_ - from;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, small enough that it cannot overflow to
  // infinity (which the parser reports as an error).
  bool number() {
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    if (at_ >= text_.size() || !isDigit(text_[at_])) return false;
    // A leading zero stands alone: for "01" only the "0" is taken, and afterValue refuses the "1".
    const std::size_t integerDigits = text_[at_] == '0' ? (++at_, 1) : digits();
    if (integerDigits > 200) return false;
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (digits() == 0) return false;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      const std::size_t exponentDigits = digits();
      // At most 200 integer digits and an exponent of at most 99 keep the value below 1e299,
      // within a double's range of about 1.8e308.
      if (exponentDigits == 0 || exponentDigits > 2) return false;
    }
    return true;
  }

  // From the opening quote to past the closing one; `raw` is what lies between.
  bool string(std::string_view& raw, bool& escaped) {
    const std::size_t from = ++at_;
    bool wide = false;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        raw = text_.substr(from, at_ - from);
        ++at_;
        // Pure ASCII is valid UTF-8 already, so the check is made only when a byte of 0x80 or
        // above was seen.
        return !wide || isValidUtf8(raw);
      }
      if (c < 0x20) return false;
      if (c >= 0x80) wide = true;
      if (c != '\\') {
        ++at_;
        continue;
      }
      escaped = true;
      if (++at_ >= text_.size()) return false;
      const char kind = text_[at_];
      if (kind == 'u') {
        if (!unicodeEscape(at_ + 1)) return false;
        // `at_` is on the "u": one step for it and four for the digits.
        at_ += 5;
      } else if (std::string_view("\"\\/bfnrt").find(kind) != std::string_view::npos) {
        ++at_;
      } else {
        return false;
      }
    }
    return false;
  }

  // The code unit of the four hex digits at `from`, unless it is a surrogate.
  std::optional<unsigned> unicodeEscape(std::size_t from) const {
    if (from + 4 > text_.size()) return std::nullopt;
    unsigned unit = 0;
    for (std::size_t index = from; index < from + 4; ++index) {
      const int digit = hexValue(text_[index]);
      if (digit < 0) return std::nullopt;
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) return std::nullopt;
    return unit;
  }

  // `raw` must be a view into `text_` that string() has accepted: then a backslash is never its
  // last byte, and the read after it stays in range.
  std::optional<std::string> unescape(std::string_view raw) const {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t index = 0; index < raw.size(); ++index) {
      if (raw[index] != '\\') {
        out.push_back(raw[index]);
        continue;
      }
      const char kind = raw[++index];
      switch (kind) {
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          // Offset in `text_` of the first hex digit, found from where `raw` starts within it.
          const std::size_t offset =
              static_cast<std::size_t>(raw.data() - text_.data()) + index + 1;
          const auto unit = unicodeEscape(offset);
          if (!unit) return std::nullopt;
          if (*unit < 0x80) {
            out.push_back(static_cast<char>(*unit));
          } else if (*unit < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (*unit >> 6)));
            out.push_back(static_cast<char>(0x80 | (*unit & 0x3F)));
          } else {
            out.push_back(static_cast<char>(0xE0 | (*unit >> 12)));
            out.push_back(static_cast<char>(0x80 | ((*unit >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (*unit & 0x3F)));
          }
          // The loop's own step then moves past the last digit.
          index += 4;
          break;
        }
        default:
          out.push_back(kind);
          break;  // " \ /
      }
    }
    return out;
  }

  std::string_view text_;
  const std::vector<std::string_view>& keys_;
  std::vector<std::optional<std::string>> values_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<std::vector<std::optional<std::string>>> jsonTopLevelStrings(
    std::string_view text, const std::vector<std::string_view>& keys) {
  if (auto scanned = FastTopLevelScan(text, keys).run()) return std::move(*scanned);
  // The handler counts levels but sets no limit, so the depth is checked before the parser starts.
  checkJsonNestingDepth(text);
  TopLevelStringsHandler handler(keys);
  try {
    AnyCodable::sax_parse(text.begin(), text.end(), &handler);
  } catch (const nlohmann::json::exception& error) {
    throw jsonParseError(text, error.what());
  } catch (const JsonParseError& error) {  // the handler's own
    throw jsonParseError(text, error.what());
  }
  // Known only once the whole text has parsed, so malformed text throws even when its root is an
  // array.
  if (!handler.rootIsObject()) return std::nullopt;
  return handler.take();
}

}  // namespace varno
