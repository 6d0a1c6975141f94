#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Absolute URLs read by the rules of RFC 3986 (through libcurl's parser): nothing is guessed, so
// a text without a scheme is no URL.
namespace varno::urlText {

struct Parts {
  std::string scheme;               // lower-cased
  std::optional<std::string> host;  // as written; absent when the URL has none
  std::string path;                 // "/" when empty, percent-encoding kept
};

std::optional<Parts> parse(const std::string& text);

// `text` with every byte but the unreserved characters (letters, digits, "-._~") and those of
// `alsoKept` written as "%XX" (upper-case hex digits).
std::string percentEncode(std::string_view text, std::string_view alsoKept);

// One name or value of a query: every byte but the unreserved characters and ":@/?" is
// percent-encoded, so "&", "=", "+" and spaces never change what the query says.
std::string encodeQueryComponent(std::string_view text);

// `base` with its query replaced by the items, in order; nullopt when `base` is no URL.
std::optional<std::string> withQuery(
    const std::string& base, const std::vector<std::pair<std::string, std::string>>& items);

}  // namespace varno::urlText
