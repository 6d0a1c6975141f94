#include "QuorlMCP/Messages/MessagePrefix.hpp"

#include <cstddef>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {
namespace {

// An identifier or member name longer than this is not one a client sent or looks for.
constexpr std::size_t kMaxTokenBytes = 1024;

class PrefixScanner {
 public:
  explicit PrefixScanner(std::string_view bytes) : bytes_(bytes) {}

  bool atEnd() const { return at_ >= bytes_.size(); }
  char peek() const { return bytes_[at_]; }

  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n')) {
      ++at_;
    }
  }

  bool take(char expected) {
    skipSpace();
    if (atEnd() || peek() != expected) return false;
    ++at_;
    return true;
  }

  // A string starting at the current quote, with its quotes; nullopt when it does not end
  // within the bytes.
  std::optional<std::string_view> string() {
    const std::size_t start = at_;
    for (++at_; !atEnd(); ++at_) {
      if (peek() == '\\') {
        ++at_;
      } else if (peek() == '"') {
        ++at_;
        return bytes_.substr(start, at_ - start);
      }
    }
    return std::nullopt;
  }

  // A value of any kind, skipped without recursion; false when it does not end within the bytes.
  bool skipValue() {
    skipSpace();
    std::size_t depth = 0;
    while (!atEnd()) {
      const char c = peek();
      if (c == '"') {
        if (!string()) return false;
        if (depth == 0) return true;
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (depth == 0) return true;  // the end of the enclosing object: the value was empty
        if (--depth == 0) {
          ++at_;
          return true;
        }
      } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
        return true;  // the end of a number or literal
      }
      ++at_;
    }
    return false;
  }

  // The text of a value just skipped from `start`.
  std::string_view since(std::size_t start) const { return bytes_.substr(start, at_ - start); }
  std::size_t position() const { return at_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// A short JSON text as its value; nullopt when it is long or not JSON.
std::optional<AnyCodable> shortValue(std::string_view text) {
  if (text.size() > kMaxTokenBytes) return std::nullopt;
  try {
    return parseJson(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

MessagePrefix MessagePrefix::read(std::string_view bytes) {
  MessagePrefix prefix;
  PrefixScanner scanner(bytes);
  if (!scanner.take('{')) return prefix;
  for (bool first = true;; first = false) {
    if (!first && !scanner.take(',')) return prefix;
    scanner.skipSpace();
    if (scanner.atEnd() || scanner.peek() != '"') return prefix;
    const std::optional<std::string_view> quoted = scanner.string();
    if (!quoted || !scanner.take(':')) return prefix;
    const std::optional<AnyCodable> name = shortValue(*quoted);
    const std::string key = name && name->is_string() ? name->get<std::string>() : std::string();
    scanner.skipSpace();
    const std::size_t start = scanner.position();
    if (!scanner.skipValue()) return prefix;
    if (key == "method") {
      prefix.namesMethod = true;
    } else if (key == "id") {
      if (const std::optional<AnyCodable> value = shortValue(scanner.since(start))) {
        prefix.id = JSONRPCID::fromJson(*value);
      }
    }
  }
}

}  // namespace varno
