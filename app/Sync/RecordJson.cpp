#include "Sync/RecordJson.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "QuorlMCPStore/Json/JsonNestingDepth.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

// nlohmann's document builder, except that strings and keys are moved in, never copied.
class RecordDocumentBuilder {
 public:
  using Number = AnyCodable::number_integer_t;
  using Unsigned = AnyCodable::number_unsigned_t;
  using Float = AnyCodable::number_float_t;
  using Text = AnyCodable::string_t;
  using Binary = AnyCodable::binary_t;

  explicit RecordDocumentBuilder(AnyCodable& root) : root_(root) {}

  bool null() { return put(nullptr) != nullptr; }
  bool boolean(bool value) { return put(value) != nullptr; }
  bool number_integer(Number value) { return put(value) != nullptr; }
  bool number_unsigned(Unsigned value) { return put(value) != nullptr; }
  bool number_float(Float value, const Text&) { return put(value) != nullptr; }
  bool string(Text& value) { return put(std::move(value)) != nullptr; }
  bool binary(Binary& value) { return put(AnyCodable::binary(std::move(value))) != nullptr; }
  bool start_object(std::size_t) {
    stack_.push_back(put(AnyCodable::object()));
    return true;
  }
  bool key(Text& name) {
    // The last of repeated keys counts, as with parseJson.
    element_ = &(*stack_.back())[std::move(name)];
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    stack_.push_back(put(AnyCodable::array()));
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) {
    throw JsonParseError(error.what());
  }

 private:
  template <typename Value>
  AnyCodable* put(Value&& value) {
    if (stack_.empty()) {
      root_ = AnyCodable(std::forward<Value>(value));
      return &root_;
    }
    AnyCodable& parent = *stack_.back();
    if (parent.is_array()) {
      parent.emplace_back(std::forward<Value>(value));
      return &parent.back();
    }
    *element_ = AnyCodable(std::forward<Value>(value));
    return element_;
  }

  AnyCodable& root_;
  std::vector<AnyCodable*> stack_;
  AnyCodable* element_ = nullptr;
};

std::size_t utf8Length(char32_t codePoint) {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  if (codePoint < 0x10000) return 3;
  return 4;
}

void appendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

// JSON's grammar over the whole text, handing each value to the builder. Strings are decoded
// here; the few characters of a number go through nlohmann's parser, so integers, unsigned
// values, floats and their limits read exactly as parseJson reads them. The nesting depth was
// checked before, so the descent is bounded.
class RecordJsonParser {
 public:
  RecordJsonParser(std::string_view text, RecordDocumentBuilder& builder)
      : text_(text), builder_(builder) {}

  void parse() {
    // A byte-order mark before the value is skipped, as parseJson skips it.
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
    value();
    skipWhitespace();
    // A NUL ends the text, as it ends it for parseJson.
    if (peek() != '\0') fail("text after the value");
  }

 private:
  static constexpr std::size_t kNoValue = static_cast<std::size_t>(-1);

  void value() {
    skipWhitespace();
    switch (peek()) {
      case '{':
        object();
        return;
      case '[':
        array();
        return;
      case '"': {
        std::string text = string();
        builder_.string(text);
        return;
      }
      case 't':
        literal("true");
        builder_.boolean(true);
        return;
      case 'f':
        literal("false");
        builder_.boolean(false);
        return;
      case 'n':
        literal("null");
        builder_.null();
        return;
      default:
        number();
        return;
    }
  }

  void object() {
    ++at_;
    builder_.start_object(kNoValue);
    skipWhitespace();
    if (peek() != '}') {
      for (;;) {
        skipWhitespace();
        if (peek() != '"') fail("a member name was expected");
        std::string name = string();
        builder_.key(name);
        skipWhitespace();
        expect(':');
        value();
        skipWhitespace();
        if (peek() != ',') break;
        ++at_;
      }
    }
    expect('}');
    builder_.end_object();
  }

  void array() {
    ++at_;
    builder_.start_array(kNoValue);
    skipWhitespace();
    if (peek() != ']') {
      for (;;) {
        value();
        skipWhitespace();
        if (peek() != ',') break;
        ++at_;
      }
    }
    expect(']');
    builder_.end_array();
  }

  void number() {
    const std::size_t from = at_;
    while (at_ < text_.size() &&
           std::string_view("0123456789+-.eE").find(text_[at_]) != std::string_view::npos) {
      ++at_;
    }
    if (at_ == from) fail(at_ < text_.size() ? "a value was expected" : "the text ends early");
    const std::string_view token = text_.substr(from, at_ - from);
    try {
      AnyCodable::sax_parse(token.begin(), token.end(), &builder_);
    } catch (const nlohmann::json::exception& error) {
      throw JsonParseError(error.what());
    }
  }

  // The string whose opening quote is at the cursor, decoded; the cursor moves past its closing
  // quote. The first pass checks it and counts its bytes, so the second writes them into one
  // allocation of the exact size.
  std::string string() {
    const std::size_t from = ++at_;
    std::size_t size = 0;
    bool wide = false;
    for (;;) {
      if (at_ >= text_.size()) fail("a string is not closed");
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') break;
      if (c < 0x20) fail("a control character in a string");
      if (c == '\\') {
        size += utf8Length(escape(at_));
        continue;
      }
      wide = wide || c >= 0x80;
      ++at_;
      ++size;
    }
    const std::string_view raw = text_.substr(from, at_ - from);
    ++at_;
    // Escapes are plain ASCII, so they cannot hide a broken sequence.
    if (wide && !isValidUtf8(raw)) fail("a string is not UTF-8");
    std::string decoded;
    decoded.reserve(size);
    for (std::size_t index = 0; index < raw.size();) {
      const std::size_t backslash = std::min(raw.find('\\', index), raw.size());
      decoded.append(raw.substr(index, backslash - index));
      index = backslash;
      if (index == raw.size()) break;
      std::size_t at = from + index;
      appendUtf8(decoded, escape(at));
      index = at - from;
    }
    return decoded;
  }

  // The code point of the escape whose backslash is at `at`, which moves past it. A high
  // surrogate is only half a pair: the low half must follow as the next escape.
  char32_t escape(std::size_t& at) const {
    ++at;
    if (at >= text_.size()) fail("a string is not closed");
    const char kind = text_[at++];
    switch (kind) {
      case '"':
      case '\\':
      case '/':
        return static_cast<char32_t>(kind);
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      case 'u':
        break;
      default:
        fail("an unknown escape in a string");
    }
    const char32_t unit = hexUnit(at);
    if (unit >= 0xDC00 && unit <= 0xDFFF) fail("a low surrogate without its high half");
    if (unit < 0xD800 || unit > 0xDBFF) return unit;
    if (text_.substr(at, 2) != "\\u") fail("a high surrogate without its low half");
    at += 2;
    const char32_t low = hexUnit(at);
    if (low < 0xDC00 || low > 0xDFFF) fail("a high surrogate without its low half");
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }

  // The four hex digits at `at`, which moves past them.
  char32_t hexUnit(std::size_t& at) const {
    char32_t unit = 0;
    for (int digit = 0; digit < 4; ++digit, ++at) {
      const char c = at < text_.size() ? text_[at] : '\0';
      unit <<= 4;
      if (c >= '0' && c <= '9') {
        unit |= static_cast<char32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        unit |= static_cast<char32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        unit |= static_cast<char32_t>(c - 'A' + 10);
      } else {
        fail("a \\u escape without four hex digits");
      }
    }
    return unit;
  }

  void literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) fail("a value was expected");
    at_ += word.size();
  }

  void expect(char c) {
    if (peek() != c) fail(std::string("'") + c + "' was expected");
    ++at_;
  }

  // The character at the cursor; NUL past the end, where no rule but the end takes it either.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  void skipWhitespace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw JsonParseError("parse error at byte " + std::to_string(at_ + 1) + ": " + what);
  }

  std::string_view text_;
  RecordDocumentBuilder& builder_;
  std::size_t at_ = 0;
};

}  // namespace

AnyCodable parseRecordJson(std::string_view text) {
  checkJsonNestingDepth(text);
  AnyCodable value;
  RecordDocumentBuilder builder(value);
  RecordJsonParser(text, builder).parse();
  normalizeNumbers(value);
  return value;
}

}  // namespace varno
