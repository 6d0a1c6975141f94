/*
 * Rewrites bare tokens in JSON-like text in one pass, copying nothing until a first replacement is
 * made. The general walk finds the tokens and asks a callback about each; the non-finite filter is
 * one such callback.
 */
#include "QuorlMCPStore/Json/JsonBareTokens.hpp"

#include <cmath>
#include <cstdlib>

namespace varno {
namespace {

bool isBareTokenByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
         c == '-' || c == '.';
}

}  // namespace

// A number as JSON writes one, or as a lenient writer does (a leading '+').
bool isNumberToken(std::string_view token) {
  if (!token.empty() && (token.front() == '-' || token.front() == '+')) token.remove_prefix(1);
  return !token.empty() && token.front() >= '0' && token.front() <= '9';
}

std::optional<std::string> withBareTokensReplaced(
    std::string_view text,
    const std::function<std::optional<std::string>(std::string_view token)>& replace) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      // A string, to its closing quote: an escaped quote does not end it.
      ++at;
      while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
      // An unterminated string can leave `at` past the end, which just ends the outer loop.
      ++at;
      continue;
    }
    if (!isBareTokenByte(c)) {
      ++at;
      continue;
    }
    const std::size_t begin = at;
    while (at < text.size() && isBareTokenByte(text[at])) ++at;
    const std::optional<std::string> replacement = replace(text.substr(begin, at - begin));
    // A kept token stays in the span that starts at `copied`, and the next append carries it over.
    if (!replacement) continue;
    if (!out) out.emplace();
    // For [1,NaN] this appends "[1," and then "null"; `copied` becomes 6 and the tail "]" follows
    // after the loop.
    out->append(text.substr(copied, begin - copied));
    out->append(*replacement);
    copied = at;
  }
  if (out) out->append(text.substr(std::min(copied, text.size())));
  return out;
}

std::optional<std::string> withNonFiniteNumbersAsNull(std::string_view text) {
  return withBareTokensReplaced(text, [](std::string_view token) -> std::optional<std::string> {
    if (token == "NaN" || token == "-NaN" || token == "Infinity" || token == "-Infinity" ||
        token == "+Infinity") {
      return "null";
    }
    // Without this test strtod would also take a word such as "inf" for an infinite number.
    if (!isNumberToken(token)) return std::nullopt;
    const std::string number(token);
    const double value = std::strtod(number.c_str(), nullptr);
    if (std::isinf(value)) return "null";
    return std::nullopt;
  });
}

}  // namespace varno
